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

  // Whether the document at `address` shares the start page's scheme and
  // origin, inside the folder or not (for a file: start page, any file:
  // address).
  bool SharesOrigin(const char* address) const;

  // Whether a request's Origin header names the start page's origin; the
  // origin of a file: document has no name and is sent as "null".
  bool IsOrigin(const char* origin) const;

  // The folder's path, ending in "/", as the address writes it.
  const std::string& path() const { return path_; }

 private:
  std::string scheme_;
  std::string origin_;
  std::string path_;
};

}  // namespace bz
