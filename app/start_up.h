// Start-up: the record's start values, the window on the start page, the data
// folder, and the event loop until the window closes.
#pragma once

#include <memory>
#include <string>

#include "common/platform_profile.h"
#include "common/window/window.h"

namespace bz {

using WindowFactory = std::unique_ptr<Window> (*)(const WindowSettings& settings);

// The page the window opens and whether its web inspector is on.
struct StartPage {
  std::string url;
  bool debug = false;
  // The developer program's data folder for trial runs (absolute, closing
  // "/"); empty for the one in the user's home.
  std::string data_folder;
};

// The release program's: `urlToLoad`, fixed at build time, inspector off.
StartPage ReleaseStartPage();

// Runs the program with a window made by `create_window` on `page`; returns
// the exit status.
int StartUp(WindowFactory create_window, const PlatformProfile& profile, const StartPage& page);

// The same on the release program's start page.
int StartUp(WindowFactory create_window, const PlatformProfile& profile);

}  // namespace bz
