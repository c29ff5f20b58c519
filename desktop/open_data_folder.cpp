#include "desktop/open_data_folder.h"

#include "bridge/sys_api.h"
#include "common/app_path.h"
#include "common/log_line.h"
#include "common/process_values.h"
#include "common/window.h"
#include "desktop/run_command.h"

namespace bz {

ErrorOr<void> DoOpenUserDownloads(StopFlag* stop) {
  AppPath data_folder = DoGetAppPath();
  if (data_folder.error)
    return *data_folder.error;
  return DoOpenShellWindow(data_folder.path, stop);
}

ErrorOr<void> DoOpenShellWindow(std::string_view path, StopFlag* stop) {
  const std::string_view arguments[] = {path};
  auto end = RunCommand(openCmd, arguments, Output::Discard, stop, OnStop::StopWaiting);
  if (end.is_error())
    return end.error();
  return end->AsResult(openCmd);
}

// The page hears nothing of this operation, whatever happened.
void SysAPI::OpenDataFolder() {
  // An open command that keeps running (one that waits for the file manager
  // it starts) would otherwise hold the program open after the window has gone.
  auto opened = DoOpenUserDownloads(w != nullptr ? &w->stop_flag() : nullptr);
  if (opened.is_error())
    LogFailure("open the data folder", opened.error());
}

}  // namespace bz
