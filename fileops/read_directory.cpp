#include <string>
#include <vector>

#include "bridge/sys_api.h"
#include "common/log_line.h"
#include "common/script_literal.h"
#include "common/window.h"
#include "fileops/do_list_files.h"

namespace bz {

namespace {

std::string JoinNames(const std::vector<std::string>& names) {
  std::size_t size = 0;
  for (const std::string& name : names)
    size += name.size() + 1;
  std::string joined;
  joined.reserve(size);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0)
      joined.push_back(',');
    joined.append(names[i]);
  }
  return joined;
}

}  // namespace

// The path is used as given: it is not taken relative to the data folder.
void SysAPI::ReadDirectory(std::string_view path) {
  auto names = DoListFiles(path);
  FileList = names.is_error() ? std::string() : JoinNames(*names);
  w->Eval(ScriptStatement("api.data.FileList=\"", FileList, Quote::Double, "\";"));
  if (names.is_error()) {
    LogFailure("list " + std::string(path), names.error());
    w->Eval("api.readDirectoryOnError();");
  } else {
    w->Eval("api.readDirectoryOnSuccess();");
  }
}

}  // namespace bz
