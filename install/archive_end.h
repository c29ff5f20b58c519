// An archive's central directory found from its last bytes alone, so that
// a download can write them first and the archive can be opened before the
// rest arrives.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace bz {

struct ArchiveEnd {
  // Everything from here to the archive's end is its directory and the
  // records that locate it.
  std::optional<std::uint64_t> directory;
  // Those begin before the bytes looked at: the archive's bytes from here
  // on are needed.
  std::optional<std::uint64_t> need_from;
};

// Looks at `tail`, the archive's last bytes, which begin at `tail_offset`
// of its `size`. Neither field is set when they hold no zip archive's end,
// or one that points outside the archive.
ArchiveEnd FindArchiveEnd(std::string_view tail, std::uint64_t tail_offset, std::uint64_t size);

}  // namespace bz
