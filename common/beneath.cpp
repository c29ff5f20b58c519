#include "common/beneath.h"

#include <fcntl.h>

#include <linux/openat2.h>
#include <sys/stat.h>

#include <vector>

#include "common/path.h"
#include "common/syscall.h"

namespace bz {

namespace {

constexpr std::uint64_t kResolveBeneath = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;

// openat2 is missing before Linux 5.6 and some sandboxes filter it.
bool Openat2Unavailable(const Error& error) {
  return error.code() == ENOSYS || error.code() == EPERM;
}

// Opens one folder element below `dir_fd`, never through a link. A link there
// reports ELOOP, like openat2's RESOLVE_NO_SYMLINKS does.
ErrorOr<UniqueFd> OpenFolderElement(int dir_fd, std::string_view name) {
  auto fd = sys::OpenAt(dir_fd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW);
  if (fd.is_error() && fd.error().code() == ENOTDIR) {
    auto st = sys::StatAt(dir_fd, name, sys::Follow::No);
    if (!st.is_error() && S_ISLNK(st->st_mode))
      return Error::FromSyscall("open", ELOOP, name);
  }
  return fd;
}

// The portable walk: one element at a time with O_NOFOLLOW, ".." popping back.
ErrorOr<UniqueFd> WalkBeneath(int root_fd, std::string_view relative, int flags, mode_t mode) {
  std::vector<std::string_view> elements = PathElements(relative);
  std::string_view last = elements.empty() ? std::string_view(".") : elements.back();
  if (!elements.empty())
    elements.pop_back();
  std::vector<UniqueFd> stack;
  auto current = [&]() { return stack.empty() ? root_fd : stack.back().get(); };
  for (std::string_view element : elements) {
    if (element == ".")
      continue;
    if (element == "..") {
      if (stack.empty())
        return Error::FromSyscall("open", EXDEV, relative);
      stack.pop_back();
      continue;
    }
    auto next = OpenFolderElement(current(), element);
    if (next.is_error())
      return next.error();
    stack.push_back(next.release_value());
  }
  if (last == "..") {
    if (stack.empty())
      return Error::FromSyscall("open", EXDEV, relative);
    stack.pop_back();
    last = ".";
  }
  auto fd = sys::OpenAt(current(), last, flags | O_NOFOLLOW, mode);
  if (fd.is_error() && fd.error().code() == ENOTDIR && (flags & O_PATH)) {
    auto st = sys::StatAt(current(), last, sys::Follow::No);
    if (!st.is_error() && S_ISLNK(st->st_mode))
      return Error::FromSyscall("open", ELOOP, relative);
  }
  return fd;
}

}  // namespace

ErrorOr<UniqueFd> OpenRootFolder(std::string_view folder) {
  return sys::OpenAt(AT_FDCWD, folder, O_PATH | O_DIRECTORY);
}

ErrorOr<UniqueFd> OpenBeneath(int root_fd, std::string_view relative, int flags, mode_t mode) {
  auto fd = sys::OpenAt2(root_fd, relative, flags, mode, kResolveBeneath);
  if (fd.is_error() && Openat2Unavailable(fd.error()))
    return WalkBeneath(root_fd, relative, flags, mode);
  return fd;
}

ErrorOr<ParentAndLeaf> OpenParentBeneath(int root_fd,
                                         std::string_view relative,
                                         MissingFolders missing,
                                         mode_t mode) {
  std::size_t slash = relative.rfind('/');
  ParentAndLeaf result;
  if (slash == std::string_view::npos) {
    auto root = sys::OpenAt(root_fd, ".", O_PATH | O_DIRECTORY);
    if (root.is_error())
      return root.error();
    result.parent = root.release_value();
    result.leaf.assign(relative);
    return result;
  }
  std::string_view folder = relative.substr(0, slash);
  result.leaf.assign(relative.substr(slash + 1));

  // Most entries land in folders that exist already: one call resolves them.
  auto parent = OpenBeneath(root_fd, folder, O_PATH | O_DIRECTORY);
  if (!parent.is_error() || parent.error().code() != ENOENT || missing == MissingFolders::Fail) {
    if (parent.is_error())
      return parent.error();
    result.parent = parent.release_value();
    return result;
  }

  UniqueFd current;
  for (std::string_view element : PathElements(folder)) {
    int dir_fd = current.valid() ? current.get() : root_fd;
    auto made = sys::MkdirAt(dir_fd, element, mode);
    if (made.is_error() && made.error().code() != EEXIST)
      return made.error();
    auto next = OpenFolderElement(dir_fd, element);
    if (next.is_error())
      return next.error();
    current = next.release_value();
  }
  result.parent = std::move(current);
  return result;
}

}  // namespace bz
