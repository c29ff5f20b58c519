// The bodies of the bridge record's operations: each reports to the page
// through its fixed statements in `w` and the record's fields, and leaves the
// work to its worker in fileops/ or desktop/.
#pragma once

#include <string_view>

#include "bridge/sys_api.h"

namespace bz {

// WriteFile of SysAPI with the data folder given: the statements go to `w`.
void WriteFileIn(std::string_view data_folder,
                 std::string_view name,
                 std::string_view contents,
                 bool data_address);

// ReadFile of SysAPI on `record` with the data folder given: the statements go to `w`.
void ReadFileIn(SysAPI& record, std::string_view data_folder, std::string_view name);

// UnzipFile of SysAPI with the data folder given: the statements go to `w`.
void UnzipFileIn(std::string_view data_folder, std::string_view archive_name);

}  // namespace bz
