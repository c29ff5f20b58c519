/*
 * Walks a zip archive's central directory by hand to recover entry names that hold NUL bytes,
 * which a C string would cut short. ReadNamesHoldingNul finds the directory from the end of the
 * file, loads it whole and keeps the affected names by entry index; EntryName later swaps the name
 * a caller saw for the stored one when the two agree. Malformed input gives fewer names or none,
 * not an error.
 */
#include "fileops/stored_names.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/syscall.h"
#include "fileops/inflater.h"

namespace bz {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kEnd64Signature = 0x06064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kEnd64LocatorSize = 20;
constexpr std::size_t kEnd64Size = 56;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLongestComment = 0xffff;
constexpr std::uint16_t kUnicodePathId = 0x7075;

// Builds the value from the highest address down, so neither alignment nor host byte order
// matters: the bytes 50 4b give 0x4b50. More than 8 bytes would push the high ones out.
std::uint64_t Little(const std::uint8_t* at, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i)
    value = (value << 8) | at[i];
  return value;
}

// Loops because one read may return less than was asked for. On false, `out` already has its full
// size but is only partly filled.
bool ReadExactly(int fd, std::vector<std::uint8_t>& out, std::uint64_t offset, std::size_t size) {
  out.resize(size);
  std::size_t done = 0;
  while (done < size) {
    auto n = sys::ReadAt(fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
    if (n.is_error() || *n == 0)
      return false;
    done += *n;
  }
  return true;
}

struct Directory {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// Where the central directory lies, from the last end record (and its ZIP64
// form where the end record's fields overflow).
std::optional<Directory> FindDirectory(int fd, std::uint64_t file_size) {
  if (file_size < kEndSize)
    return std::nullopt;
  const std::size_t tail_size =
      static_cast<std::size_t>(std::min<std::uint64_t>(file_size, kEndSize + kLongestComment));
  const std::uint64_t tail_start = file_size - tail_size;
  std::vector<std::uint8_t> tail;
  if (!ReadExactly(fd, tail, tail_start, tail_size))
    return std::nullopt;
  // Starts one past the last place a record fits and decrements in the test, so position 0 is
  // tried without wrapping: a 22-byte file starts at 1 and runs once, with 0.
  for (std::size_t at = tail_size - kEndSize + 1; at-- > 0;) {
    const std::uint8_t* end = tail.data() + at;
    // The signature may occur by chance inside a comment, so the record's own comment length must
    // also fit before the end of the file.
    if (Little(end, 4) != kEndSignature || at + kEndSize + Little(end + 20, 2) > tail_size)
      continue;
    Directory directory{Little(end + 16, 4), Little(end + 12, 4)};
    // One overflowed field is enough to take both from the ZIP64 record, reached through the
    // locator that stands right before the end record.
    if (directory.offset == 0xffffffff || directory.size == 0xffffffff) {
      const std::uint64_t end_offset = tail_start + at;
      std::vector<std::uint8_t> record;
      if (end_offset < kEnd64LocatorSize ||
          !ReadExactly(fd, record, end_offset - kEnd64LocatorSize, kEnd64LocatorSize) ||
          Little(record.data(), 4) != kEnd64LocatorSignature)
        return std::nullopt;
      const std::uint64_t end64_offset = Little(record.data() + 8, 8);
      if (end64_offset > file_size || !ReadExactly(fd, record, end64_offset, kEnd64Size) ||
          Little(record.data(), 4) != kEnd64Signature)
        return std::nullopt;
      directory = {Little(record.data() + 48, 8), Little(record.data() + 40, 8)};
    }
    // Subtracting avoids the wrap that offset + size could have with 64-bit fields, and keeps the
    // later allocation within the file's size.
    if (directory.offset > file_size || directory.size > file_size - directory.offset)
      return std::nullopt;
    return directory;
  }
  return std::nullopt;
}

// The zip library sums the stored name with its NUL bytes already blanked.
std::string Blanked(std::string_view name) {
  std::string blanked(name);
  std::replace(blanked.begin(), blanked.end(), '\0', ' ');
  return blanked;
}

// The first block with the wanted id decides. Its checksum must match the stored name, so a
// Unicode name left over from before a rename is ignored. A length of 9 leaves 4 bytes of name.
std::optional<std::string> UnicodeName(const std::uint8_t* extra,
                                       std::size_t size,
                                       std::string_view name) {
  std::size_t at = 0;
  while (at + 4 <= size) {
    const std::uint64_t id = Little(extra + at, 2);
    const std::size_t length = Little(extra + at + 2, 2);
    if (at + 4 + length > size)
      break;
    const std::uint8_t* field = extra + at + 4;
    if (id == kUnicodePathId) {
      // Version 1, then the CRC-32 of the stored name, then the name.
      if (length < 5 || field[0] != 1)
        return std::nullopt;
      const std::string blanked = Blanked(name);
      const std::uint32_t crc =
          Crc32(0, reinterpret_cast<const std::uint8_t*>(blanked.data()), blanked.size());
      if (crc != Little(field + 1, 4))
        return std::nullopt;
      return std::string(reinterpret_cast<const char*>(field + 5), length - 5);
    }
    at += 4 + length;
  }
  return std::nullopt;
}

bool HoldsNul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

}  // namespace

StoredNames ReadNamesHoldingNul(int fd, std::uint64_t size) {
  StoredNames names;
  auto directory = FindDirectory(fd, size);
  std::vector<std::uint8_t> records;
  if (!directory || !ReadExactly(fd, records, directory->offset, directory->size))
    return names;
  std::size_t at = 0;
  // The index counts records without a NUL too, since callers look names up by entry number. A
  // broken record ends the walk, as nothing after it could be located or numbered.
  for (zip_uint64_t index = 0; at + kCentralSize <= records.size(); ++index) {
    const std::uint8_t* record = records.data() + at;
    if (Little(record, 4) != kCentralSignature)
      break;
    const std::size_t name_length = Little(record + 28, 2);
    const std::size_t extra_length = Little(record + 30, 2);
    const std::size_t comment_length = Little(record + 32, 2);
    const std::size_t record_size = kCentralSize + name_length + extra_length + comment_length;
    if (at + record_size > records.size())
      break;
    std::string_view name(reinterpret_cast<const char*>(record + kCentralSize), name_length);
    auto unicode = UnicodeName(record + kCentralSize + name_length, extra_length, name);
    if (HoldsNul(name) || (unicode && HoldsNul(*unicode)))
      names[index] = {std::string(name), std::move(unicode)};
    at += record_size;
  }
  return names;
}

// The Unicode name is compared up to its first NUL, the stored one with NULs as spaces: "a\0b"
// matches a seen "a" in the first case, "a b" in the second. Without a match, the seen name
// stands.
std::string EntryName(std::string_view seen, const StoredName* stored) {
  if (stored != nullptr) {
    if (stored->unicode_name) {
      std::string_view unicode = *stored->unicode_name;
      if (unicode.substr(0, unicode.find('\0')) == seen)
        return std::string(unicode);
    }
    if (Blanked(stored->name) == seen)
      return stored->name;
  }
  return std::string(seen);
}

}  // namespace bz
