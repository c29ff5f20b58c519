#include "fileops/file_beneath.h"

#include <fcntl.h>

#include <sys/stat.h>

#include "common/beneath.h"
#include "common/path.h"
#include "common/syscall.h"

namespace bz {

namespace {

// The name is appended to the folder's path and the whole cleaned lexically,
// so a name that climbs out and back in ("sub/../../BrenikZarp/n.txt") counts
// by where it lands; what is left below the folder is then resolved beneath
// it, following only the links that stay there. A name that ends in "/"
// names a folder, as it would for the file system, even though cleaning
// drops the "/": so it keeps it, and a file there fails (ENOTDIR) before
// anything is emptied. O_NONBLOCK keeps the open from waiting on a pipe that
// has no other end; regular files ignore it.
ErrorOr<UniqueFd> OpenTarget(std::string_view folder, std::string_view name, int flags) {
  std::string target(folder);
  target.append(name);
  if (!IsInsideFolder(folder, target))
    return Error::FromSyscall("open", EXDEV, name);
  const std::string cleaned_folder = CleanPath(folder);
  const std::string cleaned_target = CleanPath(target);
  auto root = TRY(OpenRootFolder(cleaned_folder));
  std::string below(PathBelow(cleaned_folder, cleaned_target));
  if (!name.empty() && name.back() == '/')
    below.push_back('/');
  return OpenBeneath(root.get(), below, flags | O_NONBLOCK | O_NOCTTY, 0644, Links::kFollowInside);
}

ErrorOr<void> RequireRegularFile(int fd, std::string_view name) {
  auto st = TRY(sys::Fstat(fd));
  if (S_ISDIR(st.st_mode))
    return Error::FromSyscall("read", EISDIR, name);
  if (!S_ISREG(st.st_mode))
    return Error::FromSyscall("open", EINVAL, name);
  return {};
}

}  // namespace

ErrorOr<UniqueFd> CreateFileBeneath(std::string_view folder, std::string_view name) {
  auto fd = TRY(OpenTarget(folder, name, O_WRONLY | O_CREAT | O_TRUNC));
  TRY(RequireRegularFile(fd.get(), name));
  return fd;
}

ErrorOr<void> WriteFileBeneath(std::string_view folder,
                               std::string_view name,
                               std::string_view bytes) {
  auto fd = TRY(CreateFileBeneath(folder, name));
  if (auto written = sys::WriteAll(fd.get(), bytes); written.is_error())
    return written;
  return sys::Close(std::move(fd));
}

ErrorOr<std::string> ReadFileBeneath(std::string_view folder, std::string_view name) {
  auto fd = TRY(OpenTarget(folder, name, O_RDONLY));
  TRY(RequireRegularFile(fd.get(), name));
  return sys::ReadAll(fd.get());
}

}  // namespace bz
