// Saving a text, or the payload of a data address, as a file in the data folder.
#pragma once

#include <string_view>

namespace bz {

// WriteFile of SysAPI with the data folder given: the statements go to `w`.
void WriteFileIn(std::string_view data_folder,
                 std::string_view name,
                 std::string_view contents,
                 bool data_address);

}  // namespace bz
