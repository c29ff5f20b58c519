#include <stdio.h>  // RENAME_EXCHANGE, RENAME_NOREPLACE

#include "common/syscall.h"
#include "fileops/move/swap_into_place.h"

namespace bz {

namespace {

// EINVAL is also the kernel's answer for a folder moved into itself; the
// fallback then fails the same way and puts everything back.
bool LacksFlag(const Error& error) {
  return error.code() == EINVAL || error.code() == ENOSYS;
}

}  // namespace

ErrorOr<std::optional<Displaced>> SwapIntoPlace(int source_dir,
                                                std::string_view source_name,
                                                int target_dir,
                                                std::string_view target_name) {
  // A target that appears or vanishes between two tries sends us round again;
  // a few rounds are enough for anything but a deliberate race.
  for (int round = 0; round < 4; ++round) {
    auto swapped =
        sys::RenameAt2(source_dir, source_name, target_dir, target_name, RENAME_EXCHANGE);
    if (!swapped.is_error())
      return std::optional(Displaced{source_dir, std::string(source_name)});
    if (LacksFlag(swapped.error()))
      return SwapIntoPlaceBySettingAside(source_dir, source_name, target_dir, target_name);
    if (swapped.error().code() != ENOENT)
      return swapped.error();
    // Either side is missing. With no target there is nothing to keep; a
    // missing source fails here with ENOENT as well.
    auto moved = sys::RenameAt2(source_dir, source_name, target_dir, target_name, RENAME_NOREPLACE);
    if (!moved.is_error())
      return std::optional<Displaced>();
    if (LacksFlag(moved.error()))
      return SwapIntoPlaceBySettingAside(source_dir, source_name, target_dir, target_name);
    if (moved.error().code() != EEXIST)
      return moved.error();
  }
  return Error::FromSyscall("rename", EBUSY, target_name);
}

}  // namespace bz
