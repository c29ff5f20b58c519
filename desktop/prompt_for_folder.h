// Letting the user choose a folder in the system's folder chooser.
#pragma once

#include <optional>
#include <string>

#include "common/platform_profile.h"
#include "common/result.h"
#include "common/window/stop_flag.h"

namespace bz {

// Runs the profile's chooser command with its exact arguments (and, given
// the X11 id of a parent window, the profile's arguments that attach it to
// that window), waits for it, and turns what it printed into the chosen
// folder's path by the profile's rule. A failure when the chooser cannot
// start, ends with a failure status (a cancelled choice, or ended by the stop
// flag when one is given), or prints no usable path.
ErrorOr<std::string> PromptForFolderByCommand(const PlatformProfile& profile,
                                              std::optional<unsigned long> parent = std::nullopt,
                                              const StopFlag* stop = nullptr);

}  // namespace bz
