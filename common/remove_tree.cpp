#include "common/remove_tree.h"

#include <dirent.h>
#include <fcntl.h>

#include <string>
#include <vector>

#include "common/syscall.h"

namespace bz {

namespace {

ErrorOr<void> EmptyFolder(int folder_fd) {
  // fdopendir takes ownership, so hand it a duplicate of the walk's descriptor.
  int listing_fd = ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
  if (listing_fd < 0)
    return Error::FromSyscall("fcntl", errno);
  DIR* dir = ::fdopendir(listing_fd);
  if (dir == nullptr) {
    int code = errno;
    ::close(listing_fd);
    return Error::FromSyscall("fdopendir", code);
  }
  std::vector<std::string> names;
  std::vector<bool> is_folder;
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..")
      continue;
    names.emplace_back(name);
    is_folder.push_back(entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN);
  }
  ::closedir(dir);
  ErrorOr<void> first_error;
  for (std::size_t i = 0; i < names.size(); ++i) {
    ErrorOr<void> removed =
        is_folder[i] ? RemoveTreeAt(folder_fd, names[i]) : sys::UnlinkAt(folder_fd, names[i], 0);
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
  if (removed.is_error())
    return emptied.is_error() ? emptied : removed;
  return {};
}

}  // namespace bz
