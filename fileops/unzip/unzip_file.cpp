#include "bridge/sys_api.h"
#include "common/app_path.h"
#include "common/log_line.h"
#include "common/window.h"
#include "fileops/unzip/unzip.h"

namespace bz {

void SysAPI::UnzipFile(std::string_view archive_name) {
  if (archive_name.empty())
    return;
  // Whether the folder exists is not asked here; a missing one fails below.
  const std::string data_folder = DoGetAppPath().path;
  w->Eval("api.unzipFileStart()");
  // The reason of a failure goes to standard error: the page learns only that it failed.
  auto unpacked = DoUnzip(data_folder, archive_name);
  if (unpacked.is_error())
    LogFailure("unpack " + std::string(archive_name), unpacked.error());
  w->Eval(unpacked.is_error() ? "api.unzipFileOnError()" : "api.unzipFileOnSuccess()");
}

}  // namespace bz
