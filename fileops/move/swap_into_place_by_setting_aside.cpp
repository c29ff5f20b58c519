#include <stdio.h>  // RENAME_NOREPLACE
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <random>

#include "common/log_line.h"
#include "common/syscall.h"
#include "fileops/move/swap_into_place.h"

namespace bz {

namespace {

// Renames without replacing anything. Where the file system lacks the flag,
// a look first narrows the window in which another process could slip an
// entry in; nothing better exists there.
ErrorOr<void> RenameKeepingTarget(int old_dir,
                                  std::string_view old_name,
                                  int new_dir,
                                  std::string_view new_name) {
  auto renamed = sys::RenameAt2(old_dir, old_name, new_dir, new_name, RENAME_NOREPLACE);
  if (!renamed.is_error() || (renamed.error().code() != EINVAL && renamed.error().code() != ENOSYS))
    return renamed;
  auto status = sys::StatAt(new_dir, new_name, sys::Follow::kNo);
  if (!status.is_error())
    return Error::FromSyscall("rename", EEXIST, new_name);
  if (status.error().code() != ENOENT)
    return status.error();
  return sys::RenameAt2(old_dir, old_name, new_dir, new_name, 0);
}

// A hidden name that no one else picks: the process ID and 64 random bits.
std::string AsideName() {
  static_assert(sizeof(std::random_device::result_type) >= 4);
  std::random_device random;
  const std::uint64_t bits = (std::uint64_t{random()} << 32) ^ random();
  char name[64];
  std::snprintf(name, sizeof name, ".replaced-%ld-%016" PRIx64, static_cast<long>(::getpid()),
                bits);
  return name;
}

}  // namespace

ErrorOr<std::string> SetAside(int from_dir, std::string_view name, int to_dir) {
  for (int round = 0;; ++round) {
    std::string aside = AsideName();
    auto renamed = RenameKeepingTarget(from_dir, name, to_dir, aside);
    if (!renamed.is_error())
      return aside;
    if (renamed.error().code() != EEXIST || round == 3)
      return renamed.error();
  }
}

ErrorOr<std::optional<Displaced>> SwapIntoPlaceBySettingAside(int source_dir,
                                                              std::string_view source_name,
                                                              int target_dir,
                                                              std::string_view target_name) {
  auto status = sys::StatAt(target_dir, target_name, sys::Follow::kNo);
  if (status.is_error()) {
    if (status.error().code() != ENOENT)
      return status.error();
    TRY(RenameKeepingTarget(source_dir, source_name, target_dir, target_name));
    return std::optional<Displaced>();
  }
  // Without a look at the source first, a missing source would cost two
  // renames of the old entry; the outcome is the same either way.
  TRY(sys::StatAt(source_dir, source_name, sys::Follow::kNo));

  auto set_aside = TRY(SetAside(target_dir, target_name, target_dir));
  const std::string aside = std::move(set_aside);
  auto moved = RenameKeepingTarget(source_dir, source_name, target_dir, target_name);
  if (!moved.is_error())
    return std::optional(Displaced{target_dir, std::move(aside)});
  auto put_back = RenameKeepingTarget(target_dir, aside, target_dir, target_name);
  if (put_back.is_error()) {
    // The old entry is whole under its hidden name; say where, so it can be found.
    LogLine("can't put back " + std::string(target_name) + ", kept as " + aside + ": " +
            put_back.error().Text());
  }
  return moved.error();
}

}  // namespace bz
