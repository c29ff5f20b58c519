#include "downloads/download_target.h"

#include <fcntl.h>
#include <glib.h>

#include <cinttypes>
#include <cstdio>

#include "common/path.h"
#include "common/syscall.h"

namespace bz {

namespace {

constexpr std::string_view kPartialPrefix = ".download-";
constexpr std::string_view kPartialSuffix = ".part";

// Hidden, and never a name a page would choose: a dot, a fixed word and
// random digits, so that two downloads to one folder never meet.
std::string PartialName() {
  char name[64];
  std::snprintf(name, sizeof name, "%.*s%08" PRIx32 "%08" PRIx32 "%.*s",
                static_cast<int>(kPartialPrefix.size()), kPartialPrefix.data(), g_random_int(),
                g_random_int(), static_cast<int>(kPartialSuffix.size()), kPartialSuffix.data());
  return name;
}

bool IsPartialName(std::string_view name) {
  return name.size() > kPartialPrefix.size() + kPartialSuffix.size() &&
         name.substr(0, kPartialPrefix.size()) == kPartialPrefix &&
         name.substr(name.size() - kPartialSuffix.size()) == kPartialSuffix;
}

// Removes `name` in `folder_fd` when it is a partial file whose lock nobody
// holds: its download has ended without taking it away. The lock is held
// while the name is checked and removed, so no download can take it up.
void RemoveWhenLeft(int folder_fd, const std::string& name) {
  auto file = sys::OpenAt(folder_fd, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (file.is_error())
    return;
  auto locked = sys::TryLockFile(file.value().get());
  if (locked.is_error() || !locked.value())
    return;
  auto opened = sys::Fstat(file.value().get());
  auto named = sys::StatAt(folder_fd, name, sys::Follow::kNo);
  if (opened.is_error() || named.is_error() || !S_ISREG(opened.value().st_mode) ||
      opened.value().st_ino != named.value().st_ino ||
      opened.value().st_dev != named.value().st_dev)
    return;
  (void)sys::UnlinkAt(folder_fd, name, 0);
}

enum class Beneath { kAlso, kNo };

void RemoveLeftPartialsIn(int folder_fd, Beneath beneath) {
  auto entries = sys::ReadFolder(folder_fd);
  if (entries.is_error())
    return;
  for (const sys::FolderEntry& entry : entries.value()) {
    if (IsPartialName(entry.name) && (entry.type == DT_REG || entry.type == DT_UNKNOWN)) {
      RemoveWhenLeft(folder_fd, entry.name);
    } else if (beneath == Beneath::kAlso && (entry.type == DT_DIR || entry.type == DT_UNKNOWN)) {
      auto inner =
          sys::OpenAt(folder_fd, entry.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK);
      if (!inner.is_error())
        RemoveLeftPartialsIn(inner.value().get(), Beneath::kAlso);
    }
  }
}

// Creates a partial file and takes its lock. A file another program's
// cleaning took away between the two (its lock came first, or its name is
// gone) is given up for a new one.
ErrorOr<std::pair<std::string, UniqueFd>> CreateLockedPartial(int folder_fd) {
  constexpr int kAttempts = 8;
  for (int attempt = 1;; ++attempt) {
    std::string partial = PartialName();
    auto file = TRY(sys::OpenAt(folder_fd, partial, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0644));
    const bool locked = TRY(sys::TryLockFile(file.get()));
    const bool named = locked && TRY(sys::Fstat(file.get())).st_nlink > 0;
    if (named)
      return std::make_pair(std::move(partial), std::move(file));
    if (attempt == kAttempts)
      return Error::FromSyscall("fcntl", EAGAIN, partial);
  }
}

}  // namespace

ErrorOr<std::unique_ptr<DownloadTarget>> DownloadTarget::Open(std::string_view folder,
                                                              std::string_view name) {
  std::string target(folder);
  target.append(name);
  if (!IsInsideFolder(folder, target))
    return Error::FromSyscall("open", EXDEV, name);
  if (name.back() == '/')
    return Error::FromSyscall("open", EISDIR, name);
  const std::string cleaned_folder = CleanPath(folder);
  const std::string cleaned_target = CleanPath(target);
  auto root = TRY(OpenRootFolder(cleaned_folder));
  // Missing folders are made with 0755 less the umask; links on the way are
  // followed exactly while they stay beneath the data folder.
  auto parent = TRY(OpenParentBeneath(root.get(), PathBelow(cleaned_folder, cleaned_target),
                                      MissingFolders::kCreate, 0755, Links::kFollowInside));
  // From here on, the made folders go with the target when it fails.
  std::unique_ptr<DownloadTarget> made(new DownloadTarget(std::move(parent), "", UniqueFd()));
  {
    auto listing = TRY(sys::OpenAt(made->parent_.get(), ".", O_RDONLY | O_DIRECTORY));
    RemoveLeftPartialsIn(listing.get(), Beneath::kNo);
  }
  auto [partial, file] = TRY(CreateLockedPartial(made->parent_.get()));
  made->partial_ = std::move(partial);
  made->file_ = std::move(file);
  return made;
}

void DownloadTarget::RemoveLeftPartials(std::string_view folder) {
  auto listing = sys::OpenAt(AT_FDCWD, CleanPath(folder), O_RDONLY | O_DIRECTORY | O_NONBLOCK);
  if (!listing.is_error())
    RemoveLeftPartialsIn(listing.value().get(), Beneath::kAlso);
}

DownloadTarget::DownloadTarget(ParentAndLeaf parent, std::string partial, UniqueFd file)
    : parent_(std::move(parent.parent)),
      leaf_(std::move(parent.leaf)),
      made_(std::move(parent.made)),
      partial_(std::move(partial)),
      file_(std::move(file)) {}

DownloadTarget::~DownloadTarget() {
  if (committed_)
    return;
  // Removed while its lock is still held, so no cleaning meets it half gone.
  if (file_.valid())
    (void)sys::UnlinkAt(parent_.get(), partial_, 0);
  file_ = UniqueFd();
  // Innermost first; one that holds something else by now stays.
  for (auto made = made_.rbegin(); made != made_.rend(); ++made)
    (void)sys::UnlinkAt(made->parent.get(), made->name, AT_REMOVEDIR);
}

ErrorOr<void> DownloadTarget::Append(std::string_view bytes) {
  TRY(sys::WriteAll(file_.get(), bytes));
  std::string buffer = checksum_.Spare();
  buffer.assign(bytes);
  checksum_.Feed(std::move(buffer));
  size_ += bytes.size();
  return {};
}

ErrorOr<void> DownloadTarget::Restart() {
  TRY(sys::Truncate(file_.get(), 0));
  TRY(sys::Seek(file_.get(), 0, SEEK_SET));
  checksum_.Reset();
  size_ = 0;
  return {};
}

std::string DownloadTarget::Sha256() {
  return checksum_.Digest();
}

ErrorOr<void> DownloadTarget::Commit() {
  TRY(sys::Fsync(file_.get()));
  TRY(sys::RenameAt2(parent_.get(), partial_, parent_.get(), leaf_, 0));
  committed_ = true;
  // The whole file has its name now, so the page hears that it has; a disk
  // that fails to make the name itself durable fails the next write too.
  if (auto folder = sys::OpenAt(parent_.get(), ".", O_RDONLY | O_DIRECTORY); !folder.is_error())
    (void)sys::Fsync(folder.value().get());
  file_ = UniqueFd();
  return {};
}

}  // namespace bz
