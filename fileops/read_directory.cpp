/*
 * Opens the folder once and does both the read and every entry's look-up through that one
 * descriptor, so renaming the folder midway cannot mix the entries of two folders.
 */
#include "fileops/read_directory.h"

#include <fcntl.h>

#include <algorithm>

#include "common/syscall.h"

namespace bz {

ErrorOr<std::vector<std::string>> DoListFiles(std::string_view path) {
  auto folder = TRY(sys::OpenAt(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_NONBLOCK));
  auto entries = TRY(sys::ReadFolder(folder.get(), path));
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (sys::FolderEntry& entry : entries) {
    std::string& name = entry.name;
    // The status itself goes unused: the look-up only decides whether the name stays.
    auto status = sys::StatAt(folder.get(), name, sys::Follow::kNo);
    if (status.is_error() && status.error().code() == ENOENT)
      continue;  // gone since it was read
    if (status.is_error())
      return status.error();
    names.push_back(std::move(name));
  }
  TRY(sys::Close(std::move(folder)));
  // std::string compares as unsigned bytes (char_traits<char> uses memcmp).
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace bz
