#include "common/process_values.h"

namespace bz {

std::string appPath;
std::string openCmd;
std::string dataFolderOverride;

}  // namespace bz
