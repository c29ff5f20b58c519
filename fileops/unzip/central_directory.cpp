/*
 * Reads a zip's central directory straight from a descriptor, and matches the result with what
 * libzip reports. The directory is located from the end of the file, then walked record by record,
 * with overflowing fields taken from ZIP64 data and names kept only where they hold a NUL byte. A
 * malformed record ends the walk but keeps the records before it, so callers must compare the
 * record count with the count they expect. The last two functions use these results to check an
 * entry and to recover its full name.
 */
#include "fileops/unzip/central_directory.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "common/syscall.h"
#include "fileops/unzip/inflater.h"
#include "fileops/unzip/little_endian.h"

namespace bz {

namespace {

// Signatures as little-endian numbers: this one is the bytes 50 4b 05 06 in the file.
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kEnd64Signature = 0x06064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
// The sizes here are the fixed parts only; names, extra fields and comments follow them.
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kEnd64LocatorSize = 20;
constexpr std::size_t kEnd64Size = 56;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLongestComment = 0xffff;
constexpr std::uint16_t kZip64Id = 0x0001;
// In a 32-bit field this means that the real value is in the ZIP64 data.
constexpr std::uint32_t kFieldOverflows = 0xffffffff;

bool ReadExactly(int fd, std::vector<std::uint8_t>& out, std::uint64_t offset, std::size_t size) {
  out.resize(size);
  std::size_t done = 0;
  // One read may give fewer bytes than asked, so it repeats until all are there. An error or an
  // early end of file fails the whole read.
  while (done < size) {
    auto n = sys::ReadAt(fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
    if (n.is_error() || *n == 0)
      return false;
    done += *n;
  }
  return true;
}

struct Location {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// Where the central directory lies, from the last end record (and its ZIP64
// form where the end record's fields overflow).
std::optional<Location> FindDirectory(int fd, std::uint64_t file_size) {
  if (file_size < kEndSize)
    return std::nullopt;
  // The end record can be followed by its comment, so it starts within the last 22 + 65,535 =
  // 65,557 bytes.
  const std::size_t tail_size =
      static_cast<std::size_t>(std::min<std::uint64_t>(file_size, kEndSize + kLongestComment));
  const std::uint64_t tail_start = file_size - tail_size;
  std::vector<std::uint8_t> tail;
  if (!ReadExactly(fd, tail, tail_start, tail_size))
    return std::nullopt;
  // Scans backwards so that the last end record wins. For a tail of 100 bytes, `at` runs from 78,
  // where 22 bytes just fit, down to 0; testing before the decrement keeps the unsigned counter
  // from wrapping inside the loop.
  for (std::size_t at = tail_size - kEndSize + 1; at-- > 0;) {
    const std::uint8_t* end = tail.data() + at;
    // The signature bytes may also occur by chance, so the comment length must fit in the tail
    // too. Bytes after the comment are tolerated.
    if (LittleEndian(end, 4) != kEndSignature ||
        at + kEndSize + LittleEndian(end + 20, 2) > tail_size)
      continue;
    Location directory{LittleEndian(end + 16, 4), LittleEndian(end + 12, 4)};
    if (directory.offset == kFieldOverflows || directory.size == kFieldOverflows) {
      // The ZIP64 locator lies directly before the end record, and its field at 8 gives the offset
      // of the ZIP64 end record.
      const std::uint64_t end_offset = tail_start + at;
      std::vector<std::uint8_t> record;
      if (end_offset < kEnd64LocatorSize ||
          !ReadExactly(fd, record, end_offset - kEnd64LocatorSize, kEnd64LocatorSize) ||
          LittleEndian(record.data(), 4) != kEnd64LocatorSignature)
        return std::nullopt;
      const std::uint64_t end64_offset = LittleEndian(record.data() + 8, 8);
      if (end64_offset > file_size || !ReadExactly(fd, record, end64_offset, kEnd64Size) ||
          LittleEndian(record.data(), 4) != kEnd64Signature)
        return std::nullopt;
      directory = {LittleEndian(record.data() + 48, 8), LittleEndian(record.data() + 40, 8)};
    }
    // Subtracting instead of adding keeps huge 64-bit values from wrapping past the check. It also
    // bounds the buffer that ReadCentralDirectory allocates by the file size.
    if (directory.offset > file_size || directory.size > file_size - directory.offset)
      return std::nullopt;
    return directory;
  }
  return std::nullopt;
}

constexpr std::uint16_t kUnicodePathId = 0x7075;

// The first extra field `id` among the record's extra fields; none when
// they run past their end before it.
struct ExtraField {
  bool well_formed = true;
  // A field of length 0 still has a non-null pointer, so empty and absent differ.
  const std::uint8_t* data = nullptr;  // null when there is no such field
  std::size_t size = 0;
};

ExtraField FindExtraField(const std::uint8_t* extra, std::size_t size, std::uint16_t id) {
  std::size_t at = 0;
  // Each field is a 2-byte id, a 2-byte length and then its data. Fewer than 4 bytes left over at
  // the end are ignored.
  while (at + 4 <= size) {
    const std::uint64_t field_id = LittleEndian(extra + at, 2);
    const std::size_t length = LittleEndian(extra + at + 2, 2);
    if (at + 4 + length > size)
      return {false};
    if (field_id == id)
      return {true, extra + at + 4, length};
    at += 4 + length;
  }
  return {};
}

// The ZIP64 extra field holds, in this order, each of the three that overflows.
bool ApplyZip64(const std::uint8_t* extra, std::size_t size, CentralRecord& record) {
  // All three are decided before any value is replaced.
  const bool need_size = record.size == kFieldOverflows;
  const bool need_compressed = record.compressed_size == kFieldOverflows;
  const bool need_offset = record.local_header == kFieldOverflows;
  if (!need_size && !need_compressed && !need_offset)
    return true;
  const ExtraField field = FindExtraField(extra, size, kZip64Id);
  if (field.data == nullptr)
    return false;
  // Values that did not overflow take no room. If only size and local_header overflow, size is
  // read at 0 and local_header at 8, and the field needs 16 bytes.
  std::size_t used = 0;
  for (auto [need, value] :
       {std::pair{need_size, &record.size}, std::pair{need_compressed, &record.compressed_size},
        std::pair{need_offset, &record.local_header}}) {
    if (!need)
      continue;
    if (used + 8 > field.size)
      return false;
    *value = LittleEndian(field.data + used, 8);
    used += 8;
  }
  return true;
}

// The zip library sums the stored name with its NUL bytes already blanked.
std::string Blanked(std::string_view name) {
  std::string blanked(name);
  std::replace(blanked.begin(), blanked.end(), '\0', ' ');
  return blanked;
}

// The Unicode Path name that the zip library takes for the stored `name`,
// from the entry's central extra fields: version 1 and a matching checksum.
std::optional<std::string> UnicodePathName(const std::uint8_t* extra,
                                           std::size_t size,
                                           std::string_view name) {
  const ExtraField field = FindExtraField(extra, size, kUnicodePathId);
  // Version 1, then the CRC-32 of the stored name, then the name.
  if (field.data == nullptr || field.size < 5 || field.data[0] != 1)
    return std::nullopt;
  // The checksum ties the Unicode name to the stored one: if the stored name was changed without
  // updating this field, the sums differ and the Unicode name is ignored.
  const std::string blanked = Blanked(name);
  const std::uint32_t crc =
      Crc32(0, reinterpret_cast<const std::uint8_t*>(blanked.data()), blanked.size());
  if (crc != LittleEndian(field.data + 1, 4))
    return std::nullopt;
  return std::string(reinterpret_cast<const char*>(field.data + 5), field.size - 5);
}

bool HoldsNul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

}  // namespace

CentralDirectory ReadCentralDirectory(int fd, std::uint64_t size) {
  CentralDirectory directory;
  auto location = FindDirectory(fd, size);
  std::vector<std::uint8_t> bytes;
  // On failure the result has no records, which looks the same as an empty directory.
  if (!location || !ReadExactly(fd, bytes, location->offset, location->size))
    return directory;
  std::size_t at = 0;
  // `index` matches the entry's place in `records`, since each completed pass adds exactly one
  // record.
  for (zip_uint64_t index = 0; at + kCentralSize <= bytes.size(); ++index) {
    const std::uint8_t* record = bytes.data() + at;
    if (LittleEndian(record, 4) != kCentralSignature)
      break;
    const std::size_t name_length = LittleEndian(record + 28, 2);
    const std::size_t extra_length = LittleEndian(record + 30, 2);
    const std::size_t comment_length = LittleEndian(record + 32, 2);
    // At most 46 + 3 * 65,535 = 196,651 bytes, checked below before the variable parts are read.
    const std::size_t record_size = kCentralSize + name_length + extra_length + comment_length;
    if (at + record_size > bytes.size())
      break;
    CentralRecord entry;
    entry.flags = static_cast<std::uint16_t>(LittleEndian(record + 8, 2));
    entry.method = static_cast<std::uint16_t>(LittleEndian(record + 10, 2));
    entry.crc = static_cast<std::uint32_t>(LittleEndian(record + 16, 4));
    entry.compressed_size = LittleEndian(record + 20, 4);
    entry.size = LittleEndian(record + 24, 4);
    entry.local_header = LittleEndian(record + 42, 4);
    const std::uint8_t* extra = record + kCentralSize + name_length;
    // Comes before push_back, so no record is kept with an overflow marker that could not be
    // resolved.
    if (!ApplyZip64(extra, extra_length, entry))
      break;
    directory.records.push_back(entry);
    std::string_view name(reinterpret_cast<const char*>(record + kCentralSize), name_length);
    auto unicode = UnicodePathName(extra, extra_length, name);
    // Other names need no entry here, because EntryName returns the seen name when given no stored
    // one.
    if (HoldsNul(name) || (unicode && HoldsNul(*unicode)))
      directory.names_holding_nul[index] = {std::string(name), std::move(unicode)};
    at += record_size;
  }
  return directory;
}

bool SameEntry(const CentralRecord& record, const zip_stat_t& stat) {
  // A zip_stat_t field has meaning only when its bit in `valid` is set, so a missing bit counts as
  // no match.
  constexpr zip_uint64_t kNeeded =
      ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
  return (stat.valid & kNeeded) == kNeeded && record.size == stat.size &&
         record.compressed_size == stat.comp_size && record.crc == stat.crc &&
         record.method == stat.comp_method;
}

// Recovers the bytes that libzip's form of a name loses. A Unicode name is seen cut at its first
// NUL, so "a", NUL, "b" is seen as "a"; a stored name is seen with blanks, as "a b". Whichever
// form equals `seen` gives the full name, with the Unicode one tried first. If neither matches, or
// `stored` is null, `seen` is returned unchanged.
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
