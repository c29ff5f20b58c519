// Reading a file of the data folder back into the record's FileData.
#pragma once

#include <string_view>

#include "bridge/sys_api.h"

namespace bz {

// ReadFile of SysAPI on `record` with the data folder given: the statements go to `w`.
void ReadFileIn(SysAPI& record, std::string_view data_folder, std::string_view name);

}  // namespace bz
