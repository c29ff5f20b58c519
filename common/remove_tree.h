// Removing a file, a link or a whole folder without following any link in it.
#pragma once

#include <string_view>

#include "common/result.h"

namespace bz {

// Removes `name` in the folder `dir_fd`: a link itself, not what it points to;
// a folder with all that lies beneath it.
ErrorOr<void> RemoveTreeAt(int dir_fd, std::string_view name);

}  // namespace bz
