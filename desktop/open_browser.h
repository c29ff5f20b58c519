// Handing an address to the system, which shows it in the default browser.
#pragma once

#include <string_view>

#include "common/platform_profile.h"
#include "common/result.h"

namespace bz {

// Whether `address` is one a browser would open: it begins with a scheme
// ("https:", "mailto:", a registered application's) other than "file:". An
// address that begins with "-" would be taken as an option by the open
// command, one without a scheme as a path, and a file: address could open or
// run anything on the disk, the data folder's contents included.
bool IsBrowserAddress(std::string_view address);

// Starts the profile's open command with `address` as its only argument, as
// it is (an empty text is one empty argument), and does not wait for it. The
// failure is that of starting only.
ErrorOr<void> OpenInBrowser(const PlatformProfile& profile, std::string_view address);

}  // namespace bz
