#include "bridge/sys_api.h"
#include "common/app_path.h"
#include "common/window.h"
#include "fileops/unzip/unzip.h"

namespace bz {

void SysAPI::UnzipFile(std::string_view archive_name) {
  if (archive_name.empty())
    return;
  // Whether the folder exists is not asked here; a missing one fails below.
  const std::string data_folder = DoGetAppPath().path;
  w->Eval("api.unzipFileStart()");
  // The reason of a failure stays here: the page learns only that it failed.
  auto unpacked = DoUnzip(data_folder, archive_name);
  w->Eval(unpacked.is_error() ? "api.unzipFileOnError()" : "api.unzipFileOnSuccess()");
}

}  // namespace bz
