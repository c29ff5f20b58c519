// For an archive that arrives in file order while it is unpacked: how much
// of it must be there before each entry is taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fileops/unzip/central_directory.h"

namespace bz {

// Entry `index` of `count` is taken, and the `ahead` entries after it may
// be read on other threads, once the archive's first `needs[index]` bytes
// are there. An entry's bytes are bounded from its record (its local
// header at its longest, its data, a data descriptor), so a local header
// that differs from its record never reads what has not arrived. The
// figures never go down: entries out of file order, or records pointing
// past the archive, wait for more (at most the whole archive), never for
// something that will not come. Without `directory`'s records, every
// entry waits for the whole archive.
std::vector<std::uint64_t> ArrivalNeeds(const CentralDirectory& directory,
                                        std::uint64_t count,
                                        std::uint64_t archive_size,
                                        std::size_t ahead);

}  // namespace bz
