// Entry names exactly as the archive's central directory stores them, for
// the few names the zip library cannot give whole: it turns each NUL byte of
// a stored name into a blank, and cuts a Unicode Path name at its first NUL.
#pragma once

#include <zip.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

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

// The Unicode Path name that the zip library takes for the stored `name`,
// from the entry's central extra fields: version 1 and a matching checksum.
std::optional<std::string> UnicodePathName(const std::uint8_t* extra,
                                           std::size_t size,
                                           std::string_view name);

// The name of an entry as stored: `seen` is what the zip library gives for
// it; `stored` (may be null) what was found at its index. The stored name
// counts only where the zip library's one is its altered form.
std::string EntryName(std::string_view seen, const StoredName* stored);

}  // namespace bz
