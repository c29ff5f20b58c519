// The kind and permission of an archive entry, from the creator system in
// the upper byte of version-made-by and the external file attributes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string_view>

namespace bz {

enum class EntryKind { kFile, kDirectory, kSymbolicLink };

struct EntryMode {
  EntryKind kind = EntryKind::kFile;
  // Permission bits with the set-user-ID, set-group-ID and sticky flags.
  mode_t permissions = 0;
};

// Creators 0, 11 and 14 carry MS-DOS attributes in the low byte, 3 and 19 a
// Unix mode in the upper 16 bits; any other gives mode 0. A name ending in "/"
// is a directory whatever the attributes say. Pipes, devices and sockets
// come out as files.
EntryMode ModeOfEntry(std::uint8_t creator, std::uint32_t attributes, std::string_view name);

}  // namespace bz
