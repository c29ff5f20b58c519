#include "fileops/write_file.h"

#include <string>

#include "bridge/sys_api.h"
#include "common/app_path.h"
#include "common/log_line.h"
#include "common/path.h"
#include "common/window.h"
#include "fileops/do_write_file.h"
#include "fileops/file_beneath.h"

namespace bz {

namespace {

ErrorOr<void> Write(std::string_view data_folder,
                    std::string_view name,
                    std::string_view contents,
                    bool data_address) {
  std::string target(data_folder);
  target.append(name);
  if (!IsInsideFolder(data_folder, target))
    return Error::FromText("the name leads out of the data folder");
  if (data_address)
    return DoWriteFile(data_folder, name, contents);
  return WriteFileBeneath(data_folder, name, contents);
}

}  // namespace

void WriteFileIn(std::string_view data_folder,
                 std::string_view name,
                 std::string_view contents,
                 bool data_address) {
  if (name.empty())
    return;
  w->Eval("api.writeFileStart()");
  auto written = Write(data_folder, name, contents, data_address);
  if (written.is_error()) {
    LogFailure("write " + std::string(name), written.error());
    w->Eval("api.writeFileOnError()");
  } else {
    w->Eval("api.writeFileOnSuccess()");
  }
}

// The data folder is not created here: when it is missing, the write fails.
void SysAPI::WriteFile(std::string_view name, std::string_view contents, bool data_address) {
  WriteFileIn(DoGetAppPath().path, name, contents, data_address);
}

}  // namespace bz
