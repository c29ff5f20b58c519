// Start-up: the record's start values, the window on the start page, the data
// folder, and the event loop until the window closes.
#pragma once

#include <memory>

#include "common/platform_profile.h"
#include "common/window.h"

namespace bz {

using WindowFactory = std::unique_ptr<Window> (*)(const WindowSettings& settings);

// Runs the program with a window made by `create_window`; returns the exit status.
int StartUp(WindowFactory create_window, const PlatformProfile& profile);

}  // namespace bz
