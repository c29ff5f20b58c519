// Which folder chooser the user picks a folder in, and where it opens.
#pragma once

#include <string>
#include <string_view>

#include "common/platform_profile.h"
#include "common/result.h"
#include "common/window/window.h"

namespace bz {

// The title of the window's own folder chooser, the prompt of the profile's.
inline constexpr std::string_view kChooserTitle = "Choose folder";

// The folder a chooser opens on: `last_chosen` while it is still a folder,
// else the home folder; empty when neither can be had.
std::string ChooserStartFolder(std::string_view last_chosen);

// The folder the user picks in the window's own chooser, opening on
// ChooserStartFolder(last_chosen), where the window has one; else in the
// profile's chooser command (PromptForFolderByCommand), attached to the window by its
// X11 id when it has one. From the operation sequence; the window's stop flag
// ends the wait when the window goes.
ErrorOr<std::string> ChooseFolder(Window& window,
                                  const PlatformProfile& profile,
                                  std::string_view last_chosen);

}  // namespace bz
