#include "fileops/move/move_file.h"

#include <fcntl.h>

#include <optional>

#include "common/log_line.h"
#include "common/make_folders.h"
#include "common/path.h"
#include "common/remove_tree.h"
#include "common/syscall.h"
#include "common/user_database.h"
#include "fileops/move/swap_into_place.h"

namespace bz {

namespace {

constexpr mode_t kCreatedFolderMode = 0700;

std::string_view WithoutClosingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/')
    path.remove_suffix(1);
  return path;
}

// The destination folder with "~" replaced and a closing "/".
ErrorOr<std::string> ResolveDestination(const ErrorOr<std::string>& home,
                                        std::string_view destination) {
  if (destination.empty())
    return Error::FromText("empty destination");
  std::string folder;
  if (destination.front() == '~') {
    if (home.is_error())
      return home.error();
    folder = home.value();
    folder.append(destination.substr(1));
  } else {
    folder = destination;
  }
  if (folder.empty())
    return Error::FromText("the destination resolves to nothing");
  if (folder.back() != '/')
    folder.push_back('/');
  return folder;
}

ErrorOr<std::string> AbsoluteCleanPath(std::string_view path) {
  if (!path.empty() && path.front() == '/')
    return CleanPath(path);
  auto cwd = TRY(sys::GetCwd());
  return CleanPath(cwd + "/" + std::string(path));
}

// Refuses what no rename could sensibly do: a source without a name of its
// own, or a source and target that are the same or hold one another.
ErrorOr<void> CheckMovable(std::string_view source,
                           std::string_view base_name,
                           std::string_view target) {
  if (base_name == "." || base_name == ".." || base_name == "/")
    return Error::FromText("the source has no name of its own: " + std::string(source));
  auto from = TRY(AbsoluteCleanPath(source));
  auto to = TRY(AbsoluteCleanPath(target));
  if (from == to || IsInsideFolder(from, to) || IsInsideFolder(to, from))
    return Error::FromText(std::string(source) + " and " + std::string(target) +
                           " are the same or one holds the other");
  return {};
}

// The folder the source stands in, as a path to open.
std::string_view SourceFolder(std::string_view source) {
  std::string_view trimmed = WithoutClosingSlashes(source);
  std::size_t slash = trimmed.rfind('/');
  if (slash == std::string_view::npos)
    return ".";
  if (slash == 0)
    return "/";
  return trimmed.substr(0, slash);
}

ErrorOr<UniqueFd> OpenFolder(std::string_view path) {
  // O_PATH: renaming and unlinking in a folder need no right to list it.
  return sys::OpenAt(AT_FDCWD, path, O_PATH | O_DIRECTORY);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when `folder` or one of the folders above it is `entry`.
ErrorOr<bool> IsAtOrBelow(int folder, const struct stat& entry) {
  struct stat status = TRY(sys::Fstat(folder));
  UniqueFd current;
  int at = folder;
  for (;;) {
    if (SameFile(status, entry))
      return true;
    auto parent = TRY(sys::OpenAt(at, "..", O_PATH | O_DIRECTORY));
    auto parent_status = TRY(sys::Fstat(parent.get()));
    if (SameFile(parent_status, status))
      return false;  // the root is its own parent
    current = std::move(parent);
    at = current.get();
    status = parent_status;
  }
}

// The lexical check cannot see links on the way: a destination reached
// through a link may be the source's own folder, where swapping an entry with
// itself and then removing "the old one" would lose it. The kernel refuses
// the other nestings, but the fallback could still replace a folder by one of
// its own descendants, so both are refused here by what the names lead to.
ErrorOr<void> CheckNotNestedOnDisk(int source_dir, std::string_view name, int target_dir) {
  auto source_folder = TRY(sys::Fstat(source_dir));
  auto target_folder = TRY(sys::Fstat(target_dir));
  if (SameFile(source_folder, target_folder))
    return Error::FromText("source and target are the same entry");
  // A missing entry on either side is for the rename to report.
  for (auto [entry_dir, other_dir] :
       {std::pair{source_dir, target_dir}, {target_dir, source_dir}}) {
    auto entry = sys::StatAt(entry_dir, name, sys::Follow::kNo);
    if (entry.is_error() || !S_ISDIR(entry->st_mode))
      continue;
    auto nested = TRY(IsAtOrBelow(other_dir, *entry));
    if (nested)
      return Error::FromText("source and target lie one inside the other");
  }
  return {};
}

// The move itself is done and the page is told so; what could not be removed
// of the old entry is kept where the fallback keeps it, under a hidden name in
// the destination folder, and not at the source's path, where a page would
// take it for a source that never moved. One log line says where it is.
void KeepRemains(const Displaced& old_entry,
                 int source_dir,
                 std::string_view source,
                 int target_dir,
                 const std::string& folder,
                 const Error& removal) {
  std::string where = folder + old_entry.name;
  if (old_entry.dir_fd == source_dir) {
    auto aside = SetAside(source_dir, old_entry.name, target_dir);
    where = aside.is_error() ? std::string(WithoutClosingSlashes(source)) : folder + *aside;
  }
  LogLine("can't remove the replaced entry, left at " + where + ": " + removal.Text());
}

ErrorOr<void> ReplaceTarget(std::string_view source,
                            std::string_view base_name,
                            const std::string& folder,
                            const MoveObserver* observer) {
  auto source_dir = TRY(OpenFolder(SourceFolder(source)));
  auto target_dir = TRY(OpenFolder(folder));
  if (source.back() == '/') {
    // "name/" names a folder only, as it would for rename itself.
    auto status = TRY(sys::StatAt(source_dir.get(), base_name, sys::Follow::kNo));
    if (!S_ISDIR(status.st_mode))
      return Error::FromSyscall("rename", ENOTDIR, source);
  }

  auto apart = CheckNotNestedOnDisk(source_dir.get(), base_name, target_dir.get());
  if (apart.is_error())
    return apart;

  auto displaced = TRY(SwapIntoPlace(source_dir.get(), base_name, target_dir.get(), base_name));
  if (observer != nullptr && observer->after_swap) {
    auto watched = observer->after_swap();
    if (watched.is_error())
      return watched;
  }
  if (!displaced.has_value())
    return {};

  const Displaced& old_entry = *displaced;
  auto removed = RemoveTreeAt(old_entry.dir_fd, old_entry.name);
  if (removed.is_error())
    KeepRemains(old_entry, source_dir.get(), source, target_dir.get(), folder, removed.error());
  return {};
}

}  // namespace

std::string_view SourceBaseName(std::string_view source) {
  if (source.empty())
    return ".";
  std::string_view trimmed = WithoutClosingSlashes(source);
  if (trimmed == "/")
    return "/";
  std::size_t slash = trimmed.rfind('/');
  return slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
}

ErrorOr<void> MoveFileWithHome(const ErrorOr<std::string>& home,
                               std::string_view source,
                               std::string_view destination,
                               const MoveObserver* observer) {
  const std::string_view base_name = SourceBaseName(source);
  auto folder = TRY(ResolveDestination(home, destination));

  // Only a destination that is plainly absent is created; one that cannot be
  // looked at (a file on the way, no access) is left to fail at the rename.
  auto status = sys::StatAt(AT_FDCWD, folder, sys::Follow::kYes);
  if (status.is_error() && status.error().code() == ENOENT)
    (void)MakeFolders(folder, kCreatedFolderMode);

  const std::string target = folder + std::string(base_name);
  auto movable = CheckMovable(source, base_name, target);
  if (movable.is_error())
    return movable;

  LogLine(target);
  return ReplaceTarget(source, base_name, folder, observer);
}

ErrorOr<void> DoMoveFile(std::string_view source, std::string_view destination) {
  return MoveFileWithHome(HomeDirectory(), source, destination);
}

}  // namespace bz
