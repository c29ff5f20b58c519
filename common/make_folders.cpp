/*
 * Creates a folder from the top down: MakeFolders calls itself on the parent path until it meets
 * one that exists, then makes each missing level as the calls return.
 */
#include "common/make_folders.h"

#include <fcntl.h>

#include <sys/stat.h>

#include "common/syscall.h"

namespace bz {

ErrorOr<void> MakeFolders(std::string_view path, mode_t mode) {
  auto status = sys::StatAt(AT_FDCWD, path, sys::Follow::kYes);
  if (!status.is_error()) {
    if (S_ISDIR(status->st_mode))
      return {};
    return Error::FromSyscall("mkdir", ENOTDIR, path);
  }
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/')
    trimmed.remove_suffix(1);
  std::size_t slash = trimmed.rfind('/');
  if (slash != std::string_view::npos && slash > 0) {
    auto parent = MakeFolders(trimmed.substr(0, slash), mode);
    if (parent.is_error())
      return parent;
  }
  auto made = sys::MkdirAt(AT_FDCWD, trimmed, mode);
  if (made.is_error()) {
    // The folder may have appeared since the first look. This look does not follow links, so a
    // link at the path stays the failure mkdir gave.
    auto now = sys::StatAt(AT_FDCWD, trimmed, sys::Follow::kNo);
    if (!now.is_error() && S_ISDIR(now->st_mode))
      return {};
    return made;
  }
  return {};
}

}  // namespace bz
