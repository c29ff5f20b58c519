#include "common/beneath.h"

#include <fcntl.h>

#include <linux/openat2.h>
#include <sys/stat.h>

#include <vector>

#include "common/path.h"
#include "common/syscall.h"

namespace bz {

namespace {

// No step may leave the root; with Links::kRefuse, no step may be a link either.
constexpr std::uint64_t kResolveBeneath = RESOLVE_BENEATH;
constexpr std::uint64_t kResolveBeneathNoLinks = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;

// The kernel's own limit on the links followed in one resolution.
constexpr int kMaxLinks = 40;

// openat2 is missing before Linux 5.6 and some sandboxes filter it.
bool Openat2Unavailable(const Error& error) {
  return error.code() == ENOSYS || error.code() == EPERM;
}

// Opens one folder element below `dir_fd`, never through a link. A link there
// reports ELOOP, like openat2's RESOLVE_NO_SYMLINKS does.
ErrorOr<UniqueFd> OpenFolderElement(int dir_fd, std::string_view name) {
  auto fd = sys::OpenAt(dir_fd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW);
  if (fd.is_error() && fd.error().code() == ENOTDIR) {
    auto st = sys::StatAt(dir_fd, name, sys::Follow::kNo);
    if (!st.is_error() && S_ISLNK(st->st_mode))
      return Error::FromSyscall("open", ELOOP, name);
  }
  return fd;
}

// The portable walk: one element at a time with O_NOFOLLOW, ".." popping
// back. With Links::kFollowInside a link's text takes the link's place among
// the elements still to walk, so it is judged by the same rules.
ErrorOr<UniqueFd> WalkBeneath(int root_fd,
                              std::string_view relative,
                              int flags,
                              mode_t mode,
                              Links links) {
  // The elements still to walk, the next one at the back.
  const std::vector<std::string_view> elements = PathElements(relative);
  std::vector<std::string> pending(elements.rbegin(), elements.rend());
  if (pending.empty())
    pending.emplace_back(".");
  std::vector<UniqueFd> stack;
  auto current = [&]() { return stack.empty() ? root_fd : stack.back().get(); };
  int links_followed = 0;
  for (;;) {
    const std::string element = std::move(pending.back());
    pending.pop_back();
    const bool last = pending.empty();
    if (element == "." || element == "..") {
      if (element == "..") {
        if (stack.empty())
          return Error::FromSyscall("open", EXDEV, relative);
        stack.pop_back();
      }
      if (last)
        return sys::OpenAt(current(), ".", flags | O_NOFOLLOW, mode);
      continue;
    }
    if (links == Links::kFollowInside) {
      // Not a link, or not there: the open below tells which.
      auto text = sys::ReadLinkAt(current(), element);
      if (!text.is_error()) {
        if (++links_followed > kMaxLinks)
          return Error::FromSyscall("open", ELOOP, relative);
        if (text->empty())
          return Error::FromSyscall("open", ENOENT, relative);
        if (text->front() == '/')
          return Error::FromSyscall("open", EXDEV, relative);
        std::vector<std::string_view> target = PathElements(*text);
        pending.insert(pending.end(), target.rbegin(), target.rend());
        continue;
      }
    }
    if (last) {
      auto fd = sys::OpenAt(current(), element, flags | O_NOFOLLOW, mode);
      if (fd.is_error() && fd.error().code() == ENOTDIR && (flags & O_PATH)) {
        auto st = sys::StatAt(current(), element, sys::Follow::kNo);
        if (!st.is_error() && S_ISLNK(st->st_mode))
          return Error::FromSyscall("open", ELOOP, relative);
      }
      return fd;
    }
    auto next = TRY(OpenFolderElement(current(), element));
    stack.push_back(std::move(next));
  }
}

}  // namespace

ErrorOr<UniqueFd> OpenRootFolder(std::string_view folder) {
  return sys::OpenAt(AT_FDCWD, folder, O_PATH | O_DIRECTORY);
}

ErrorOr<UniqueFd> OpenBeneath(int root_fd,
                              std::string_view relative,
                              int flags,
                              mode_t mode,
                              Links links) {
  const std::uint64_t resolve = links == Links::kRefuse ? kResolveBeneathNoLinks : kResolveBeneath;
  auto fd = sys::OpenAt2(root_fd, relative, flags, mode, resolve);
  if (fd.is_error() && Openat2Unavailable(fd.error()))
    return WalkBeneath(root_fd, relative, flags, mode, links);
  return fd;
}

ErrorOr<ParentAndLeaf> OpenParentBeneath(int root_fd,
                                         std::string_view relative,
                                         MissingFolders missing,
                                         mode_t mode,
                                         Links links) {
  std::size_t slash = relative.rfind('/');
  ParentAndLeaf result;
  if (slash == std::string_view::npos) {
    auto root = TRY(sys::OpenAt(root_fd, ".", O_PATH | O_DIRECTORY));
    result.parent = std::move(root);
    result.leaf.assign(relative);
    return result;
  }
  std::string_view folder = relative.substr(0, slash);
  result.leaf.assign(relative.substr(slash + 1));

  // Most entries land in folders that exist already: one call resolves them.
  auto parent = OpenBeneath(root_fd, folder, O_PATH | O_DIRECTORY, 0, links);
  if (!parent.is_error() || parent.error().code() != ENOENT || missing == MissingFolders::kFail) {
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
    if (!made.is_error())
      result.made.push_back({TRY(sys::Duplicate(dir_fd)), std::string(element)});
    // A link that stands where a folder is missing is judged from the root,
    // as the whole path would be.
    if (links == Links::kRefuse) {
      current = TRY(OpenFolderElement(dir_fd, element));
    } else {
      const std::string_view so_far =
          folder.substr(0, element.data() + element.size() - folder.data());
      current = TRY(OpenBeneath(root_fd, so_far, O_PATH | O_DIRECTORY, 0, links));
    }
  }
  result.parent = std::move(current);
  return result;
}

}  // namespace bz
