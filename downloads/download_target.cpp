#include "downloads/download_target.h"

#include <fcntl.h>
#include <glib.h>

#include <cinttypes>
#include <cstdio>

#include "common/beneath.h"
#include "common/path.h"
#include "common/syscall.h"

namespace bz {

namespace {

// Hidden, and never a name a page would choose: a dot, a fixed word and
// random digits, so that two downloads to one folder never meet.
std::string PartialName() {
  char name[64];
  std::snprintf(name, sizeof name, ".download-%08" PRIx32 "%08" PRIx32 ".part", g_random_int(),
                g_random_int());
  return name;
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
                                      MissingFolders::Create, 0755, Links::FollowInside));
  std::string partial = PartialName();
  auto file =
      TRY(sys::OpenAt(parent.parent.get(), partial, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0644));
  return std::unique_ptr<DownloadTarget>(new DownloadTarget(
      std::move(parent.parent), std::move(parent.leaf), std::move(partial), std::move(file)));
}

DownloadTarget::DownloadTarget(UniqueFd parent,
                               std::string leaf,
                               std::string partial,
                               UniqueFd file)
    : parent_(std::move(parent)),
      leaf_(std::move(leaf)),
      partial_(std::move(partial)),
      file_(std::move(file)) {}

DownloadTarget::~DownloadTarget() {
  if (!committed_)
    (void)sys::UnlinkAt(parent_.get(), partial_, 0);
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
  TRY(sys::Close(std::move(file_)));
  TRY(sys::RenameAt2(parent_.get(), partial_, parent_.get(), leaf_, 0));
  committed_ = true;
  return {};
}

}  // namespace bz
