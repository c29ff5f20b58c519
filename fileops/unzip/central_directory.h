// The archive's central directory as stored, read here beside the zip
// library: where each entry's data lies, so that entries can be read on
// several threads without the library, and the names it cannot give whole.
#pragma once

#include <zip.h>

#include <cstdint>
#include <vector>

#include "fileops/unzip/stored_names.h"

namespace bz {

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
