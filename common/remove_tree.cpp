/*
 * Removes a tree depth first: RemoveTreeAt tries a plain unlink, and for a folder has EmptyFolder
 * clear it, which calls RemoveTreeAt again for subfolders.
 */
#include "common/remove_tree.h"

#include <dirent.h>
#include <fcntl.h>

#include <string>
#include <vector>

#include "common/syscall.h"

namespace bz {

namespace {

ErrorOr<void> EmptyFolder(int folder_fd) {
  auto entries = TRY(sys::ReadFolder(folder_fd));
  ErrorOr<void> first_error;
  for (const sys::FolderEntry& entry : entries) {
    // An entry of unknown type can go the folder way, since that tries unlink first.
    const bool is_folder = entry.type == DT_DIR || entry.type == DT_UNKNOWN;
    ErrorOr<void> removed =
        is_folder ? RemoveTreeAt(folder_fd, entry.name) : sys::UnlinkAt(folder_fd, entry.name, 0);
    // One failure does not stop the rest; the first is kept.
    if (removed.is_error() && removed.error().code() != ENOENT && !first_error.is_error())
      first_error = removed;
  }
  return first_error;
}

}  // namespace

ErrorOr<void> RemoveTreeAt(int dir_fd, std::string_view name) {
  auto unlinked = sys::UnlinkAt(dir_fd, name, 0);
  if (!unlinked.is_error() || unlinked.error().code() == ENOENT)
    return unlinked;
  if (unlinked.error().code() != EISDIR && unlinked.error().code() != EPERM)
    return unlinked;
  auto folder = TRY(sys::OpenAt(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
  auto emptied = EmptyFolder(folder.get());
  auto removed = sys::UnlinkAt(dir_fd, name, AT_REMOVEDIR);
  // The rmdir decides. If it fails, the earlier failure inside tells the cause better than "not
  // empty".
  if (removed.is_error())
    return emptied.is_error() ? emptied : removed;
  return {};
}

}  // namespace bz
