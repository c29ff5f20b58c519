/*
 * Defines the process-wide values; only the profile starts filled in.
 */
#include "common/process_values.h"

namespace bz {

std::string appPath;
std::string openCmd;
PlatformProfile platformProfile = CurrentProfile();
std::string dataFolderOverride;

}  // namespace bz
