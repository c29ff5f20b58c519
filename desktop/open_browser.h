// Handing an address to the system, which shows it in the default browser.
#pragma once

#include <string_view>

#include "common/platform_profile.h"
#include "common/result.h"

namespace bz {

// Starts the profile's open command with `address` as its only argument, as
// it is (an empty text is one empty argument), and does not wait for it. The
// failure is that of starting only.
ErrorOr<void> DoOpenBrowser(const PlatformProfile& profile, std::string_view address);

}  // namespace bz
