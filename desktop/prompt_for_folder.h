// Letting the user choose a folder in the system's folder chooser.
#pragma once

#include <string>

#include "common/platform_profile.h"
#include "common/result.h"

namespace bz {

// Runs the profile's chooser command with its exact arguments, waits for it,
// and turns what it printed into the chosen folder's path by the profile's
// rule. A failure when the chooser cannot start, ends with a failure status
// (a cancelled choice), or prints no usable path.
ErrorOr<std::string> DoPromptForFolder(const PlatformProfile& profile);

}  // namespace bz
