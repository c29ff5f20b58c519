/*
 * Reads a zip archive's end from its last bytes alone, backwards: the end record first, then the
 * Zip64 locator in front of it, then the Zip64 end record that the locator points to. Bytes that
 * lie before the tail are not an error but a request: need_from is set, and the caller can come
 * again with a longer tail. A directory that does not fit before those records leaves both fields
 * empty.
 */
#include "install/archive_end.h"

#include <algorithm>

#include "fileops/unzip/little_endian.h"

namespace bz {

namespace {

constexpr std::size_t kEndRecord = 22;
constexpr std::size_t kLongestComment = 0xffff;
constexpr std::size_t kZip64Locator = 20;
constexpr std::size_t kZip64EndRecord = 56;

std::uint64_t Little(std::string_view bytes, std::size_t at, int width) {
  return LittleEndian(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, width);
}

bool Signature(std::string_view bytes, std::size_t at, char third, char fourth) {
  return at + 4 <= bytes.size() && bytes[at] == 'P' && bytes[at + 1] == 'K' &&
         bytes[at + 2] == third && bytes[at + 3] == fourth;
}

}  // namespace

ArchiveEnd FindArchiveEnd(std::string_view tail, std::uint64_t tail_offset, std::uint64_t size) {
  ArchiveEnd found;
  if (tail.size() < kEndRecord || tail_offset + tail.size() != size)
    return found;
  // The last end record whose comment reaches no further than the archive.
  std::optional<std::size_t> end;
  const std::size_t lowest =
      tail.size() >= kEndRecord + kLongestComment ? tail.size() - kEndRecord - kLongestComment : 0;
  // The decrement in the test makes the range inclusive: a tail of 22 bytes starts with at = 1 and
  // looks at offset 0 alone.
  for (std::size_t at = tail.size() - kEndRecord + 1; at-- > lowest;) {
    if (Signature(tail, at, 5, 6) && at + kEndRecord + Little(tail, at + 20, 2) <= tail.size()) {
      end = at;
      break;
    }
  }
  if (!end) {
    // Its comment may begin before what was looked at.
    if (tail_offset > 0 && tail.size() < kEndRecord + kLongestComment)
      found.need_from =
          size > kEndRecord + kLongestComment ? size - kEndRecord - kLongestComment : 0;
    return found;
  }
  const std::uint64_t end_at = tail_offset + *end;
  std::uint64_t directory_size = Little(tail, *end + 12, 4);
  std::uint64_t directory = Little(tail, *end + 16, 4);
  std::uint64_t first = end_at;
  if (end_at >= kZip64Locator) {
    if (*end < kZip64Locator) {
      found.need_from = end_at - kZip64Locator;
      return found;
    }
    const std::size_t locator = *end - kZip64Locator;
    if (Signature(tail, locator, 6, 7)) {
      const std::uint64_t record = Little(tail, locator + 8, 8);
      // The record has to lie before its locator, which also keeps the offset taken below inside
      // the tail.
      if (record >= end_at - kZip64Locator)
        return found;
      if (record < tail_offset) {
        found.need_from = record;
        return found;
      }
      const std::size_t at = static_cast<std::size_t>(record - tail_offset);
      if (!Signature(tail, at, 6, 6) || at + kZip64EndRecord > tail.size())
        return found;
      directory_size = Little(tail, at + 40, 8);
      directory = Little(tail, at + 48, 8);
      first = record;
    }
  }
  // Subtracting avoids the overflow that adding two 64-bit fields could bring. With first = 1000
  // and directory = 900, a size of 100 passes and 101 does not.
  if (directory > first || directory_size > first - directory)
    return found;
  if (directory < tail_offset) {
    found.need_from = directory;
    return found;
  }
  found.directory = std::min(directory, first);
  return found;
}

}  // namespace bz
