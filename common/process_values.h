// The process-wide values that start-up sets once from the platform profile.
#pragma once

#include <string>

#include "common/platform_profile.h"

namespace bz {

// The data folder's suffix below the home directory, with both its "/".
extern std::string appPath;
// The system command that opens a folder or an address.
extern std::string openCmd;
// The profile start-up was given, which `appPath` and `openCmd` come from:
// every operation takes its platform values from it, the folder chooser's too.
extern PlatformProfile platformProfile;
// The developer program's trial data folder, absolute and with its closing
// "/", which then stands in for the one in the home; empty in the release.
extern std::string dataFolderOverride;

}  // namespace bz
