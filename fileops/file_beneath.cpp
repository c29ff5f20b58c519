#include "fileops/file_beneath.h"

#include <fcntl.h>

#include <sys/stat.h>

#include "common/beneath.h"
#include "common/syscall.h"

namespace bz {

namespace {

// The name is appended to a folder path that ends in "/", so leading slashes
// of the name only double that one; beneath the folder they must go, or the
// resolver would take the name as absolute.
std::string_view RelativeName(std::string_view name) {
  while (!name.empty() && name.front() == '/')
    name.remove_prefix(1);
  return name;
}

// O_NONBLOCK keeps the open from waiting on a pipe that has no other end;
// regular files ignore it.
ErrorOr<UniqueFd> OpenTarget(std::string_view folder, std::string_view name, int flags) {
  auto root = OpenRootFolder(folder);
  if (root.is_error())
    return root.error();
  return OpenBeneath(root->get(), RelativeName(name), flags | O_NONBLOCK | O_NOCTTY, 0644);
}

ErrorOr<void> RequireRegularFile(int fd, std::string_view name) {
  auto st = sys::Fstat(fd);
  if (st.is_error())
    return st.error();
  if (S_ISDIR(st->st_mode))
    return Error::FromSyscall("read", EISDIR, name);
  if (!S_ISREG(st->st_mode))
    return Error::FromSyscall("open", EINVAL, name);
  return {};
}

}  // namespace

ErrorOr<UniqueFd> CreateFileBeneath(std::string_view folder, std::string_view name) {
  auto fd = OpenTarget(folder, name, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd.is_error())
    return fd.error();
  if (auto regular = RequireRegularFile(fd->get(), name); regular.is_error())
    return regular.error();
  return fd;
}

ErrorOr<void> WriteFileBeneath(std::string_view folder,
                               std::string_view name,
                               std::string_view bytes) {
  auto fd = CreateFileBeneath(folder, name);
  if (fd.is_error())
    return fd.error();
  if (auto written = sys::WriteAll(fd->get(), bytes); written.is_error())
    return written;
  return sys::Close(fd.release_value());
}

ErrorOr<std::string> ReadFileBeneath(std::string_view folder, std::string_view name) {
  auto fd = OpenTarget(folder, name, O_RDONLY);
  if (fd.is_error())
    return fd.error();
  if (auto regular = RequireRegularFile(fd->get(), name); regular.is_error())
    return regular.error();
  return sys::ReadAll(fd->get());
}

}  // namespace bz
