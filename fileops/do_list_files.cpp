/*
 * Lists the names in a folder, sorted by byte value, leaving out "." and "..". The names are first
 * read in full, then each is checked through the same open folder descriptor, so the path is
 * resolved only once. The first error other than a vanished name ends the call without a partial
 * list.
 */
#include "fileops/do_list_files.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <memory>

#include "common/syscall.h"

namespace bz {

namespace {

// Closes the listing however the function leaves.
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

ErrorOr<std::vector<std::string>> ReadNames(int folder_fd, std::string_view path) {
  // fdopendir takes the descriptor over; closedir will close it.
  int listing_fd = ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
  if (listing_fd < 0)
    return Error::FromSyscall("fcntl", errno, path);
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listing_fd));
  if (!dir) {
    // Saved first, since close may overwrite errno.
    int code = errno;
    ::close(listing_fd);
    return Error::FromSyscall("fdopendir", code, path);
  }
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0)
        return Error::FromSyscall("readdir", errno, path);
      break;
    }
    std::string_view name = entry->d_name;
    if (name != "." && name != "..")
      names.emplace_back(name);
  }
  return names;
}

}  // namespace

ErrorOr<std::vector<std::string>> DoListFiles(std::string_view path) {
  auto folder = TRY(sys::OpenAt(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_NONBLOCK));
  auto read = TRY(ReadNames(folder.get(), path));
  std::vector<std::string> names;
  names.reserve(read.size());
  for (std::string& name : read) {
    // Links are not followed, so a link whose target is missing is still listed.
    auto status = sys::StatAt(folder.get(), name, sys::Follow::No);
    if (status.is_error() && status.error().code() == ENOENT)
      continue;  // gone since it was read
    if (status.is_error())
      return status.error();
    names.push_back(std::move(name));
  }
  if (auto closed = sys::Close(std::move(folder)); closed.is_error())
    return closed.error();
  // std::string compares as unsigned bytes (char_traits<char> uses memcmp).
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace bz
