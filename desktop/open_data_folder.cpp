/*
 * Runs the open command on a folder and reports how it ended; the data folder takes the same way
 * once its path is known.
 */
#include "desktop/open_data_folder.h"

#include "common/app_path.h"
#include "common/process_values.h"
#include "desktop/run_command.h"

namespace bz {

ErrorOr<void> DoOpenUserDownloads(const StopFlag* stop) {
  AppPath data_folder = DoGetAppPath();
  // Without a path there is nothing to open, so no command is started.
  if (data_folder.error)
    return *data_folder.error;
  return DoOpenShellWindow(data_folder.path, stop);
}

ErrorOr<void> DoOpenShellWindow(std::string_view path, const StopFlag* stop) {
  const std::string_view arguments[] = {path};
  auto end = TRY(RunCommand(openCmd, arguments, Output::kDiscard, stop, OnStop::kStopWaiting));
  return end.AsResult(openCmd);
}

}  // namespace bz
