#include "fileops/unzip/look_ahead.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "common/beneath.h"
#include "common/path.h"
#include "common/syscall.h"

namespace bz {

namespace {

// How far ahead of the entry being put in place entries are looked at and
// inflated: enough to keep every thread busy past a large entry, few enough
// that the files written ahead hold a bounded number of descriptors.
constexpr std::size_t kLookAhead = LookAhead::kEntriesAhead;

// An entry whose folder is not there yet is inflated into memory rather than
// wait for the folder when it is this small, which bounds what the entries
// looked at ahead hold; larger ones wait. The placing thread writes what is
// held: for a larger entry that costs it more than the wait.
constexpr std::uint64_t kMostHeld = ContentBuffers::kSize;

}  // namespace

LookAhead::LookAhead(zip_t* archive,
                     const CentralDirectory& directory,
                     Placement placement,
                     UnzipSchedule* schedule)
    : archive_(archive),
      directory_(directory),
      placement_(placement),
      cleaned_data_(CleanPath(placement.destination)),
      schedule_(schedule) {}

void LookAhead::StartThreads(unsigned threads,
                             int archive_fd,
                             int root_fd,
                             StopCheck stop,
                             ByteCount* written,
                             WorkerPriority priority) {
  root_fd_ = root_fd;
  ahead_.emplace(threads, archive_fd, std::move(stop), schedule_, written, priority);
}

PlannedEntry LookAhead::Take(zip_uint64_t index, zip_uint64_t count) {
  // Refilled by halves, so that the threads wake once per batch.
  if (planned_.size() <= kLookAhead / 2) {
    for (; next_to_plan_ < count && next_to_plan_ < index + kLookAhead; ++next_to_plan_)
      planned_.push_back(Plan(next_to_plan_));
    if (ahead_)
      ahead_->Release(std::exchange(linked_files_, {}));
  }
  PlannedEntry entry = std::move(planned_.front());
  planned_.pop_front();
  return entry;
}

PlannedEntry LookAhead::Plan(zip_uint64_t index) {
  PlannedEntry entry;
  entry.index = index;
  zip_stat_init(&entry.stat);
  // The name byte for byte, without any code-page conversion.
  if (zip_stat_index(archive_, index, ZIP_FL_ENC_RAW, &entry.stat) != 0) {
    entry.failure = Error::FromText(std::string("zip stat: ") + zip_strerror(archive_));
    return entry;
  }
  auto stored = directory_.names_holding_nul.find(index);
  // A NUL byte stays in the name, so the file system refuses it like any
  // name it cannot hold.
  entry.name =
      EntryName((entry.stat.valid & ZIP_STAT_NAME) && entry.stat.name ? entry.stat.name : "",
                stored == directory_.names_holding_nul.end() ? nullptr : &stored->second);
  // The stat's name belongs to the zip library and may not outlive this call.
  entry.stat.name = nullptr;
  zip_uint8_t creator = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive_, index, 0, &creator, &attributes) != 0) {
    entry.failure = Error::FromText(std::string("zip attributes: ") + zip_strerror(archive_));
    return entry;
  }
  entry.mode = ModeOfEntry(creator, attributes, entry.name);
  if (placement_.layout == Layout::kAsIs)
    entry.inner.path = entry.name;
  else
    entry.inner = InnerPathOf(entry.name, placement_.archive_name);
  entry.target = TargetPath(placement_.destination, entry.inner.path);
  entry.inside = IsInsideFolder(cleaned_data_, entry.target);
  if (entry.inside) {
    std::string_view below = PathBelow(cleaned_data_, entry.target);
    std::size_t slash = below.rfind('/');
    if (slash != std::string_view::npos)
      entry.folder.assign(below.substr(0, slash));
  }
  const zip_stat_t& stat = entry.stat;
  if ((stat.comp_method == ZIP_CM_STORE || stat.comp_method == ZIP_CM_DEFLATE) &&
      stat.encryption_method == ZIP_EM_NONE && index < directory_.records.size() &&
      SameEntry(directory_.records[index], stat))
    entry.record = &directory_.records[index];
  if (!ahead_ || !entry.inside || entry.mode.kind != EntryKind::kFile || entry.record == nullptr)
    return entry;
  // Its file is made in its own folder; while the folder is not there, in
  // memory when it may, or not ahead at all.
  auto folder = FolderFor(entry.folder);
  if (!folder) {
    if (entry.record->size > kMostHeld) {
      entry.awaits_folder = true;
      return entry;
    }
    entry.in_memory = true;
    entry.inflated = ahead_->Submit(index, *entry.record, entry.mode.permissions, nullptr);
    return entry;
  }
  entry.inflated = ahead_->Submit(index, *entry.record, entry.mode.permissions, std::move(folder));
  entry.inflated_in = folder_id_;
  return entry;
}

std::shared_ptr<const UniqueFd> LookAhead::FolderFor(const std::string& folder) {
  if (folder_known_ && folder_path_ == folder)
    return folder_;
  ErrorOr<UniqueFd> opened = Error::FromSyscall("open", ENOENT);
  if (folder.empty()) {
    opened = sys::Duplicate(root_fd_);
  } else {
    auto parent = OpenParentBeneath(root_fd_, folder + "/.", MissingFolders::kFail);
    if (!parent.is_error())
      opened = std::move(parent->parent);
  }
  auto st = opened.is_error() ? ErrorOr<struct stat>(opened.error()) : sys::Fstat(opened->get());
  if (st.is_error())
    Remember(folder, UniqueFd(), {});
  else
    Remember(folder, opened.release_value(), {st->st_dev, st->st_ino});
  return folder_;
}

void LookAhead::Remember(std::string_view folder, UniqueFd fd, FolderId id) {
  folder_known_ = true;
  folder_path_.assign(folder);
  folder_ = fd.valid() ? std::make_shared<const UniqueFd>(std::move(fd)) : nullptr;
  folder_id_ = id;
}

bool LookAhead::Awaits(std::string_view folder) const {
  if (!ahead_)
    return false;
  for (const PlannedEntry& waiting : planned_) {
    if (waiting.awaits_folder && waiting.folder == folder)
      return true;
  }
  return false;
}

void LookAhead::FolderOpened(std::string_view folder, int fd, FolderId id) {
  if (!ahead_)
    return;
  // Looked for before it was there: it is now.
  if (folder_known_ && !folder_ && folder_path_ == folder)
    folder_known_ = false;
  auto waits = [folder](const PlannedEntry& entry) {
    return (entry.awaits_folder || entry.in_memory) && entry.folder == folder;
  };
  if (std::none_of(planned_.begin(), planned_.end(), waits))
    return;
  auto copy = sys::Duplicate(fd);
  if (copy.is_error())
    return;
  Remember(folder, copy.release_value(), id);
  for (PlannedEntry& waiting : planned_) {
    if (!waits(waiting))
      continue;
    // Linked in, a file made in its folder costs the placing thread less
    // than one it writes from memory.
    if (waiting.in_memory) {
      if (!waiting.inflated->Withdraw())
        continue;
      waiting.in_memory = false;
    }
    waiting.awaits_folder = false;
    waiting.inflated =
        ahead_->Submit(waiting.index, *waiting.record, waiting.mode.permissions, folder_);
    waiting.inflated_in = folder_id_;
  }
  ahead_->Release(std::exchange(linked_files_, {}));
}

std::optional<InflatedEntry> LookAhead::TakeInflated(PlannedEntry& entry,
                                                     const std::function<void()>& waiting) {
  if (!entry.inflated)
    return std::nullopt;
  // An entry no worker has started yet is written by the placing thread at
  // once, as one thread would: waiting for a worker to start it would only
  // leave that thread idle.
  if (entry.inflated->Withdraw()) {
    entry.inflated.reset();
    Mark(UnzipSchedule::Point::kWithdrawn, entry.index);
    return std::nullopt;
  }
  InflatedEntry inflated = ahead_->Wait(*entry.inflated, waiting);
  entry.inflated.reset();
  return inflated;
}

void LookAhead::Stop() {
  linked_files_.clear();
  for (PlannedEntry& planned : planned_) {
    planned.inflated.reset();
    planned.awaits_folder = false;
    planned.in_memory = false;
  }
  folder_.reset();
  folder_known_ = false;
  ahead_.reset();
}

}  // namespace bz
