#include "desktop/open_data_folder.h"

#include "bridge/sys_api.h"
#include "common/app_path.h"
#include "common/process_values.h"
#include "desktop/run_command.h"

namespace bz {

ErrorOr<void> DoOpenUserDownloads() {
  AppPath data_folder = DoGetAppPath();
  if (data_folder.error)
    return *data_folder.error;
  return DoOpenShellWindow(data_folder.path);
}

ErrorOr<void> DoOpenShellWindow(std::string_view path) {
  const std::string_view arguments[] = {path};
  auto end = RunCommand(openCmd, arguments, Output::Discard);
  if (end.is_error())
    return end.error();
  return end->AsResult(openCmd);
}

// The page hears nothing of this operation, whatever happened.
void SysAPI::OpenDataFolder() {
  (void)DoOpenUserDownloads();
}

}  // namespace bz
