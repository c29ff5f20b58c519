// The archive's central directory as stored, read here beside the zip
// library: where each entry's data lies, so that entries can be read on
// several threads without the library, and the names it cannot give whole
// (it turns each NUL byte of a stored name into a blank, and cuts a Unicode
// Path name at its first NUL).
#pragma once

#include <zip.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bz {

struct StoredName {
  std::string name;
  // The Unicode Path extra field's name (0x7075), when its checksum matches
  // the stored name and the zip library therefore takes it instead.
  std::optional<std::string> unicode_name;
};

// Entry index to stored name, for the entries whose name or Unicode Path name
// holds a NUL byte (ReadCentralDirectory finds them).
using StoredNames = std::map<zip_uint64_t, StoredName>;

// The name of an entry as stored: `seen` is what the zip library gives for
// it; `stored` (may be null) what was found at its index. The stored name
// counts only where the zip library's one is its altered form.
std::string EntryName(std::string_view seen, const StoredName* stored);

struct CentralRecord {
  std::uint64_t local_header = 0;  // offset of the entry's local header
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;  // the general-purpose bit flags
};

struct CentralDirectory {
  // One per entry in central-directory order; empty when the directory
  // cannot be read here (the zip library may still read it its own way).
  std::vector<CentralRecord> records;
  StoredNames names_holding_nul;
};

// Reads the central directory of the archive open at `fd`, `size` bytes long.
CentralDirectory ReadCentralDirectory(int fd, std::uint64_t size);

// Whether `record` describes the entry that the zip library gives as `stat`,
// so that the record's location can stand in for the library's.
bool SameEntry(const CentralRecord& record, const zip_stat_t& stat);

}  // namespace bz
