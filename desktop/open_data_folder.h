// Showing the data folder in the system's file manager.
#pragma once

#include <string_view>

#include "common/result.h"
#include "common/window/stop_flag.h"

namespace bz {

// Opens the data folder with DoOpenShellWindow, but only when DoGetAppPath
// reports no failure (a user record and an existing folder); else its failure.
ErrorOr<void> DoOpenUserDownloads(const StopFlag* stop = nullptr);

// Runs the open command named by `openCmd` with `path` as its only argument
// and waits for it; a failure when it cannot start or does not succeed. Given
// a stop flag, the wait ends when it is set (the window has gone), leaving the
// command to open the folder all the same.
ErrorOr<void> DoOpenShellWindow(std::string_view path, const StopFlag* stop = nullptr);

}  // namespace bz
