// The names in a folder, in byte order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace bz {

// The entry names of the folder at `path` (as given: a relative path counts
// from the working folder), "." and ".." left out, sorted byte by byte.
// Entries are examined without following links; one that vanished before it
// was examined is left out, any other failure to examine one fails the listing.
ErrorOr<std::vector<std::string>> DoListFiles(std::string_view path);

}  // namespace bz
