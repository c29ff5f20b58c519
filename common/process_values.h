// The process-wide values that start-up sets once from the platform profile.
#pragma once

#include <string>

namespace bz {

// The data folder's suffix below the home directory, with both its "/".
extern std::string appPath;
// The system command that opens a folder or an address.
extern std::string openCmd;

}  // namespace bz
