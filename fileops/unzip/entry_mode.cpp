/*
 * Turns an entry's external attributes into a kind and permission bits. ModeOfEntry picks DosMode
 * or UnixMode by creator, then lets a trailing slash in the name override the kind alone.
 */
#include "fileops/unzip/entry_mode.h"

namespace bz {

namespace {

constexpr std::uint32_t kDosReadOnly = 0x01;
constexpr std::uint32_t kDosDirectory = 0x10;
constexpr std::uint32_t kUnixTypeMask = 0xF000;
constexpr std::uint32_t kUnixDirectory = 0x4000;
constexpr std::uint32_t kUnixLink = 0xA000;
// Permission bits plus set-user-ID (0x800), set-group-ID (0x400) and sticky (0x200).
constexpr std::uint32_t kUnixPermissionMask = 07777;

EntryMode DosMode(std::uint32_t attributes) {
  EntryMode mode;
  if (attributes & kDosDirectory) {
    mode.kind = EntryKind::kDirectory;
    mode.permissions = 0777;
  } else {
    mode.permissions = 0666;
  }
  if (attributes & kDosReadOnly)
    mode.permissions &= ~mode_t{0222};
  return mode;
}

EntryMode UnixMode(std::uint32_t attributes) {
  // For attributes 0x81A40000 this gives 0x81A4: permissions 0644, and type 0x8000, which has no
  // case below and so stays a file.
  std::uint32_t unix_mode = attributes >> 16;
  EntryMode mode;
  mode.permissions = static_cast<mode_t>(unix_mode & kUnixPermissionMask);
  switch (unix_mode & kUnixTypeMask) {
    case kUnixDirectory:
      mode.kind = EntryKind::kDirectory;
      break;
    case kUnixLink:
      mode.kind = EntryKind::kSymbolicLink;
      break;
    default:
      break;
  }
  return mode;
}

}  // namespace

EntryMode ModeOfEntry(std::uint8_t creator, std::uint32_t attributes, std::string_view name) {
  EntryMode mode;
  switch (creator) {
    case 0:
    case 11:
    case 14:
      mode = DosMode(attributes);
      break;
    case 3:
    case 19:
      mode = UnixMode(attributes);
      break;
    default:
      break;
  }
  // Runs after the switch so that it wins over either reading of the attributes.
  if (!name.empty() && name.back() == '/')
    mode.kind = EntryKind::kDirectory;
  return mode;
}

}  // namespace bz
