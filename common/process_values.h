// The process-wide values that start-up sets once from the platform profile.
#pragma once

#include <string>

namespace bz {

// The data folder's suffix below the home directory, with both its "/".
extern std::string appPath;
// The system command that opens a folder or an address.
extern std::string openCmd;
// The developer program's trial data folder, absolute and with its closing
// "/", which then stands in for the one in the home; empty in the release.
extern std::string dataFolderOverride;

}  // namespace bz
