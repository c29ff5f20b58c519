/*
 * Recovers names that hold NUL bytes. UnicodePathName finds the extra field's name by the zip
 * library's own conditions, and EntryName later swaps the library's altered name for the stored
 * one, if altering the stored one really gives what the library reported.
 */
#include "fileops/unzip/stored_names.h"

#include <algorithm>

#include "fileops/unzip/inflater.h"
#include "fileops/unzip/little_endian.h"

namespace bz {

namespace {

constexpr std::uint16_t kUnicodePathId = 0x7075;

// The zip library sums the stored name with its NUL bytes already blanked.
std::string Blanked(std::string_view name) {
  std::string blanked(name);
  std::replace(blanked.begin(), blanked.end(), '\0', ' ');
  return blanked;
}

}  // namespace

std::optional<std::string> UnicodePathName(const std::uint8_t* extra,
                                           std::size_t size,
                                           std::string_view name) {
  std::size_t at = 0;
  // Each field is a 2-byte id, a 2-byte length and the content; a length running past `size` ends
  // the walk before anything beyond it is read. The first Unicode Path field decides, even when it
  // is refused.
  while (at + 4 <= size) {
    const std::uint64_t id = LittleEndian(extra + at, 2);
    const std::size_t length = LittleEndian(extra + at + 2, 2);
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
      if (crc != LittleEndian(field + 1, 4))
        return std::nullopt;
      // The version and checksum take 5 bytes, so a length of 9 leaves a 4-byte name.
      return std::string(reinterpret_cast<const char*>(field + 5), length - 5);
    }
    at += 4 + length;
  }
  return std::nullopt;
}

std::string EntryName(std::string_view seen, const StoredName* stored) {
  if (stored != nullptr) {
    if (stored->unicode_name) {
      std::string_view unicode = *stored->unicode_name;
      // Compared up to its first NUL, since the library cuts there: a stored "a\0b" matches a seen
      // "a".
      if (unicode.substr(0, unicode.find('\0')) == seen)
        return std::string(unicode);
    }
    if (Blanked(stored->name) == seen)
      return stored->name;
  }
  return std::string(seen);
}

}  // namespace bz
