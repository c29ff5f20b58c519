#include "fileops/unzip/entry_mode.h"

#include <gtest/gtest.h>

namespace bz {
namespace {

TEST(EntryModeTest, CreatorAndAttributesGiveKindAndPermissions) {
  struct Case {
    std::uint8_t creator;
    std::uint32_t attributes;
    const char* name;
    EntryKind kind;
    mode_t permissions;
  };
  const Case cases[] = {
      {0, 0x00, "f", EntryKind::File, 0666},
      {0, 0x01, "f", EntryKind::File, 0444},
      {0, 0x10, "d", EntryKind::Directory, 0777},
      {0, 0x11, "d", EntryKind::Directory, 0555},
      {11, 0x21, "f", EntryKind::File, 0444},
      {14, 0x20, "f", EntryKind::File, 0666},
      {0, 0xFFFF0000u, "f", EntryKind::File, 0666},  // the Unix half is not looked at
      {3, 0100755u << 16, "f", EntryKind::File, 0755},
      {3, 0104755u << 16, "f", EntryKind::File, 04755},
      {3, 0102750u << 16, "f", EntryKind::File, 02750},
      {19, 0101777u << 16, "f", EntryKind::File, 01777},
      {3, 040700u << 16, "d", EntryKind::Directory, 0700},
      {3, 0120777u << 16, "l", EntryKind::SymbolicLink, 0777},
      {3, 010644u << 16, "pipe", EntryKind::File, 0644},
      {3, 020600u << 16, "chr", EntryKind::File, 0600},
      {3, 060600u << 16, "blk", EntryKind::File, 0600},
      {3, 0140640u << 16, "sock", EntryKind::File, 0640},
      {3, 0x10, "f", EntryKind::File, 0},  // the MS-DOS half is not looked at
      {10, 0100755u << 16, "f", EntryKind::File, 0},
      {10, 0x10, "f", EntryKind::File, 0},
      {10, 0, "d/", EntryKind::Directory, 0},
      {3, 0100644u << 16, "d/", EntryKind::Directory, 0644},
      {3, 0120777u << 16, "l/", EntryKind::Directory, 0777},
  };
  for (const Case& c : cases) {
    EntryMode mode = ModeOfEntry(c.creator, c.attributes, c.name);
    EXPECT_EQ(mode.kind, c.kind) << int(c.creator) << " " << std::oct << c.attributes;
    EXPECT_EQ(mode.permissions, c.permissions) << int(c.creator) << " " << std::oct << c.attributes;
  }
}

}  // namespace
}  // namespace bz
