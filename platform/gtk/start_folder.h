// The documents the bridge serves: those of the start page's origin whose
// path lies in the start page's folder ("/brenikzarp/" for the release's
// address). Other paths of the same origin (uploads, forums, help pages) and
// documents whose address names no such path (blob:, data:, about:) are
// served nothing.
#pragma once

#include <string>
#include <string_view>

namespace bz {

class StartFolder {
 public:
  explicit StartFolder(std::string_view start_url);

  // Whether the document at `address`, as the engine names it, is served.
  bool Holds(const char* address) const;

  // The folder's path, ending in "/", as the address writes it.
  const std::string& path() const { return path_; }

 private:
  std::string scheme_;
  std::string origin_;
  std::string path_;
};

}  // namespace bz
