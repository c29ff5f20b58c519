/*
 * Feeds a table of creator numbers, 32-bit attribute words and names to ModeOfEntry and compares
 * the kind and permissions that come back. The rows expect creators 0, 11 and 14 to be judged by
 * the low bits of the word, creators 3 and 19 by its upper sixteen, and creator 10 by the name
 * alone. A name ending in a slash is a folder whatever the word says.
 */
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
  // In 0104755u << 16 the mode fills the upper half: its type bits give a file, its low twelve
  // bits 04755.
  const Case cases[] = {
      {0, 0x00, "f", EntryKind::kFile, 0666},
      {0, 0x01, "f", EntryKind::kFile, 0444},
      {0, 0x10, "d", EntryKind::kDirectory, 0777},
      {0, 0x11, "d", EntryKind::kDirectory, 0555},
      {11, 0x21, "f", EntryKind::kFile, 0444},
      {14, 0x20, "f", EntryKind::kFile, 0666},
      {0, 0xFFFF0000u, "f", EntryKind::kFile, 0666},  // the Unix half is not looked at
      {3, 0100755u << 16, "f", EntryKind::kFile, 0755},
      {3, 0104755u << 16, "f", EntryKind::kFile, 04755},
      {3, 0102750u << 16, "f", EntryKind::kFile, 02750},
      {19, 0101777u << 16, "f", EntryKind::kFile, 01777},
      {3, 040700u << 16, "d", EntryKind::kDirectory, 0700},
      {3, 0120777u << 16, "l", EntryKind::kSymbolicLink, 0777},
      {3, 010644u << 16, "pipe", EntryKind::kFile, 0644},
      {3, 020600u << 16, "chr", EntryKind::kFile, 0600},
      {3, 060600u << 16, "blk", EntryKind::kFile, 0600},
      {3, 0140640u << 16, "sock", EntryKind::kFile, 0640},
      {3, 0x10, "f", EntryKind::kFile, 0},  // the MS-DOS half is not looked at
      {10, 0100755u << 16, "f", EntryKind::kFile, 0},
      {10, 0x10, "f", EntryKind::kFile, 0},
      {10, 0, "d/", EntryKind::kDirectory, 0},
      {3, 0100644u << 16, "d/", EntryKind::kDirectory, 0644},
      {3, 0120777u << 16, "l/", EntryKind::kDirectory, 0777},
  };
  for (const Case& c : cases) {
    EntryMode mode = ModeOfEntry(c.creator, c.attributes, c.name);
    // The cast to int matters because a std::uint8_t would print as a character.
    EXPECT_EQ(mode.kind, c.kind) << int(c.creator) << " " << std::oct << c.attributes;
    EXPECT_EQ(mode.permissions, c.permissions) << int(c.creator) << " " << std::oct << c.attributes;
  }
}

}  // namespace
}  // namespace bz
