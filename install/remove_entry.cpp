/*
 * Removes a file or a folder tree depth first, counting what goes. A name in the data folder is
 * first checked to stay inside it, then its parent is opened and the last element removed there.
 * One Remover serves the whole tree, so the recursion shares its count and stop flag.
 */
#include "install/remove_entry.h"

#include <dirent.h>
#include <fcntl.h>

#include "common/beneath.h"
#include "common/path.h"
#include "common/syscall.h"

namespace bz {

namespace {

class Remover {
 public:
  Remover(const std::function<void(std::uint64_t)>& removed, const StopFlag* stop)
      : removed_(removed), stop_(stop) {}

  // Unlinking comes first, so a link goes without being looked through. EISDIR or EPERM suggests a
  // folder, which is opened, emptied and then removed.
  ErrorOr<void> Remove(int dir_fd, std::string_view name) {
    if (stop_ != nullptr && stop_->IsSet())
      return Error::FromSyscall("unlink", ECANCELED, name);
    auto unlinked = sys::UnlinkAt(dir_fd, name, 0);
    if (!unlinked.is_error())
      return Counted();
    if (unlinked.error().code() != EISDIR && unlinked.error().code() != EPERM)
      return unlinked;
    auto folder = TRY(sys::OpenAt(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    auto entries = TRY(sys::ReadFolder(folder.get(), name));
    for (const sys::FolderEntry& entry : entries) {
      auto inner = Remove(folder.get(), entry.name);
      // ENOENT means the entry went by other hands after the listing, so the rest goes on.
      if (inner.is_error() && inner.error().code() != ENOENT)
        return inner;
    }
    TRY(sys::UnlinkAt(dir_fd, name, AT_REMOVEDIR));
    return Counted();
  }

 private:
  // A folder with two files reports 1, 2 and then 3 for itself.
  ErrorOr<void> Counted() {
    ++count_;
    if (removed_)
      removed_(count_);
    return {};
  }

  const std::function<void(std::uint64_t)>& removed_;
  const StopFlag* stop_;
  std::uint64_t count_ = 0;
};

}  // namespace

ErrorOr<void> RemoveEntryAt(int dir_fd,
                            std::string_view name,
                            const std::function<void(std::uint64_t removed)>& removed,
                            const StopFlag* stop) {
  return Remover(removed, stop).Remove(dir_fd, name);
}

ErrorOr<void> RemoveInDataFolder(std::string_view data_folder,
                                 std::string_view name,
                                 const std::function<void(std::uint64_t removed)>& removed,
                                 const StopFlag* stop) {
  std::string target(data_folder);
  // The strings are joined as they are, so the folder needs its closing "/": "/data" and "x" would
  // give "/datax".
  target.append(name);
  const std::string cleaned_folder = CleanPath(data_folder);
  const std::string cleaned_target = CleanPath(target);
  if (!IsInsideFolder(data_folder, target) || cleaned_target == cleaned_folder)
    return Error::FromSyscall("unlink", EXDEV, name);
  auto root = TRY(OpenRootFolder(cleaned_folder));
  const std::string below(PathBelow(cleaned_folder, cleaned_target));
  auto parent =
      TRY(OpenParentBeneath(root.get(), below, MissingFolders::kFail, 0, Links::kFollowInside));
  return RemoveEntryAt(parent.parent.get(), parent.leaf, removed, stop);
}

}  // namespace bz
