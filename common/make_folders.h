// Creating a folder together with every missing parent.
#pragma once

#include <sys/types.h>

#include <string_view>

#include "common/result.h"

namespace bz {

// Creates `path` and its missing parents with `mode` (less the umask). A folder
// that exists, or comes into being meanwhile, counts as made; anything else at
// the path (a file, a dangling link) fails.
ErrorOr<void> MakeFolders(std::string_view path, mode_t mode);

}  // namespace bz
