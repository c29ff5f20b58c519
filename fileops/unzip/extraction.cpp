#include "fileops/unzip/extraction.h"

#include <fcntl.h>
#include <zip.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/beneath.h"
#include "common/log_line.h"
#include "common/path.h"
#include "common/remove_tree.h"
#include "common/syscall.h"
#include "fileops/unzip/archive_source.h"
#include "fileops/unzip/arrival_needs.h"
#include "fileops/unzip/central_directory.h"
#include "fileops/unzip/copy_content.h"
#include "fileops/unzip/entry_content.h"
#include "fileops/unzip/entry_mode.h"
#include "fileops/unzip/inflate_ahead.h"
#include "fileops/unzip/inner_path.h"
#include "fileops/unzip/link_destination.h"
#include "fileops/unzip/look_ahead.h"
#include "fileops/unzip/unzip_schedule.h"

namespace bz {

namespace {

// Never through a link: a link left at a target must not redirect the write.
constexpr int kOutputFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
// Made only where nothing stands yet; see Extractor::ReplaceAndWrite.
constexpr int kNewOutputFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
constexpr mode_t kFolderMode = 0777;
// Longer destinations than this fail symlink(2) anyway (ENAMETOOLONG), so a
// link entry's content is never held beyond it.
constexpr std::size_t kLinkDestinationLimit = 64 * 1024;

// A resolution that had to pass through a link, or to leave the folder.
bool PassesThroughLink(const Error& error) {
  return error.code() == ELOOP || error.code() == EXDEV;
}

// Whether a file was made at its name, or something already stood there.
enum class Placed { kYes, kNameTaken };

// The failures of a resource that files held ahead also use.
bool Exhausted(const Error& error) {
  return error.code() == ENOSPC || error.code() == EDQUOT || error.code() == EMFILE ||
         error.code() == ENFILE;
}

// Puts the entries of one archive in place, one after the other, each by
// the same ordered steps: its log lines, the containment check, the replace
// step, the write with the entry's mode.
class Extractor {
 public:
  Extractor(zip_t* archive,
            int archive_fd,
            const CentralDirectory& directory,
            std::string_view destination,
            const ExtractionOptions& options)
      : archive_(archive),
        archive_fd_(archive_fd),
        cleaned_data_(CleanPath(destination)),
        layout_(options.layout),
        stop_(options.stop),
        schedule_(options.schedule),
        progress_(options.progress),
        workers_(options.workers),
        arrived_(options.arrived),
        look_ahead_(archive,
                    directory,
                    {destination, options.layout, options.archive_name},
                    options.schedule),
        output_(ContentBuffers::kSize) {
    // This thread reads entries in archive order.
    buffers_.window.emplace();
    if (progress_) {
      written_ = &written_bytes_;
      // The placing thread's own copies report between their pieces.
      placing_check_ = [this] {
        Report();
        return stopped_();
      };
    }
  }

  // Inflates regular files on `threads` threads ahead of their turn, where
  // the data folder can be opened now; otherwise the first entry fails in
  // place as it would alone.
  void InflateAheadWith(unsigned threads);
  // Puts every entry in place in order; the first failure ends it. With
  // `needs`, an entry waits until the archive's first needs[index] bytes
  // have arrived (see ArrivalNeeds).
  ErrorOr<void> Run(zip_uint64_t count, const std::vector<std::uint64_t>& needs);

 private:
  struct Place {
    std::string_view folder;  // below the data folder; empty for the data folder itself
    std::string_view leaf;
    const std::string& target;
  };

  ErrorOr<void> PlaceEntry(PlannedEntry& entry);
  // An entry's failure as the layout tells it.
  Error Told(const PlannedEntry& entry, const Error& error) const;
  // The sizes the progress counts in all.
  void CountTotals(zip_uint64_t count);
  void Report();
  void Mark(UnzipSchedule::Point point, zip_uint64_t index) {
    if (schedule_ != nullptr)
      schedule_->At(point, index);
  }
  // The replace step and the write. A failure for want of room, descriptors
  // or inodes while files are held ahead may be due to them: PlaceEntry then
  // falls back to one thread and does it all again, as one thread would have.
  ErrorOr<void> ReplaceAndWrite(PlannedEntry& entry, const Place& place);
  // Drops every file held ahead, this entry's too, and goes on with one thread.
  void FallBackToOneThread(PlannedEntry& entry);
  // A lack of room, descriptors or inodes while files are held ahead, which
  // one thread might not have met.
  bool MayBeDueToFilesAhead(const Error& error) const {
    return look_ahead_.holding() && Exhausted(error);
  }

  ErrorOr<int> OpenRoot();
  // Opens the folder below the data folder that an entry goes in; `current_`
  // then tells which folder that is.
  ErrorOr<int> OpenParent(std::string_view folder, MissingFolders missing);
  void ForgetParent() {
    parent_.Reset();
    parent_folder_.clear();
  }
  // The replace step and a folder entry pass over a folder that cannot be
  // opened or made, but not one that passes through a link, nor a lack that
  // files held ahead may have caused.
  ErrorOr<void> WhatCounts(const Error& parent_failure) const;
  ErrorOr<void> RemoveAtTarget(const Place& place);
  ErrorOr<void> MakeFolder(const Place& place);
  // Keeps the folder just made at `place` open as the one entries go in
  // next, as they mostly do; the entries looked at ahead that wait for it
  // can be inflated now, rather than once the first of them is placed.
  void KeepMadeFolder(int parent, const Place& place);
  // Which folder `fd` is, where files held ahead need to know it.
  ErrorOr<FolderId> IdOf(int fd) const;
  // Writes a file or link entry at its place. With `only_new`, a file entry
  // is made only where nothing stands, and comes back NameTaken otherwise,
  // with nothing changed and its content kept for the next try.
  ErrorOr<Placed> WriteEntry(PlannedEntry& entry, const Place& place, bool only_new);
  // Takes the file inflated ahead for `entry`, if any, into `inflated_`
  // where it may take the entry's name; drops it where it may not, so that
  // the entry is written in place. Fails only when it was cut short by a stop.
  ErrorOr<void> TakeInflatedIfUsable(PlannedEntry& entry);
  // Opens the entry at its name in `parent` and writes its content there,
  // from the archive or from the memory a thread inflated it into.
  ErrorOr<Placed> WriteInPlace(PlannedEntry& entry, int parent, const Place& place, bool only_new);
  ErrorOr<Placed> LinkInflated(InflatedEntry& inflated,
                               const EntryMode& mode,
                               int parent,
                               const Place& place,
                               bool only_new);
  ErrorOr<void> MakeLink(EntryContent& content,
                         UniqueFd output,
                         int parent,
                         const Place& place,
                         std::string_view folder);
  // Ends an entry's write: a file made ahead and now at its name goes to the
  // inflating threads to close.
  ErrorOr<void> FinishWrite(ErrorOr<Placed> written);

  zip_t* archive_;
  int archive_fd_;
  std::string cleaned_data_;
  Layout layout_;
  const StopFlag* stop_;
  // Asked between two pieces of an entry, whichever thread writes it.
  StopCheck stopped_ = [stop = stop_] { return stop != nullptr && stop->IsSet(); };
  UnzipSchedule* schedule_;
  UnpackProgressReport progress_;
  WorkerPriority workers_;
  ArchiveArrival arrived_;
  // Counted only for a progress report: every thread adds what it writes.
  ByteCount written_bytes_{0};
  ByteCount* written_ = nullptr;
  UnpackProgress reported_;
  // What the placing thread asks between the pieces it writes itself.
  StopCheck placing_check_ = stopped_;
  // What it does while it waits for a worker.
  std::function<void()> waiting_;
  UniqueFd root_;  // before `look_ahead_`, which uses it
  FolderId root_id_;
  // Entries come folder by folder, so the last folder used is kept open.
  UniqueFd parent_;
  std::string parent_folder_;
  FolderId parent_id_;
  FolderId current_;  // the folder that OpenParent gave last
  LookAhead look_ahead_;
  ContentBuffers buffers_;
  std::vector<std::uint8_t> output_;
  bool link_by_descriptor_ = true;
  // The content of the entry being placed once its thread has handed it over.
  std::optional<InflatedEntry> inflated_;
};

ErrorOr<int> Extractor::OpenRoot() {
  if (root_.valid())
    return root_.get();
  auto root = TRY(OpenRootFolder(cleaned_data_));
  auto st = TRY(sys::Fstat(root.get()));
  root_ = std::move(root);
  root_id_ = {st.st_dev, st.st_ino};
  return root_.get();
}

ErrorOr<int> Extractor::OpenParent(std::string_view folder, MissingFolders missing) {
  auto root = TRY(OpenRoot());
  if (folder.empty()) {
    current_ = root_id_;
    return root;
  }
  if (parent_.valid() && parent_folder_ == folder) {
    current_ = parent_id_;
    return parent_.get();
  }
  // The leaf is a placeholder: only the folder holding it is opened.
  std::string probe(folder);
  probe += "/.";
  auto opened = TRY(OpenParentBeneath(root, probe, missing, kFolderMode));
  const FolderId id = TRY(IdOf(opened.parent.get()));
  parent_ = std::move(opened.parent);
  parent_folder_.assign(folder);
  parent_id_ = id;
  current_ = parent_id_;
  look_ahead_.FolderOpened(folder, parent_.get(), parent_id_);
  return parent_.get();
}

ErrorOr<void> Extractor::WhatCounts(const Error& parent_failure) const {
  if (PassesThroughLink(parent_failure) || MayBeDueToFilesAhead(parent_failure))
    return parent_failure;
  return {};
}

ErrorOr<void> Extractor::RemoveAtTarget(const Place& place) {
  auto parent = OpenParent(place.folder, MissingFolders::kFail);
  if (parent.is_error())
    return WhatCounts(parent.error());
  // One look-up in the common case of nothing there; a link costs a second
  // one, since what counts is what it leads to.
  auto st = sys::StatAt(*parent, place.leaf, sys::Follow::kNo);
  if (st.is_error())
    return {};
  if (S_ISLNK(st->st_mode) && sys::StatAt(*parent, place.leaf, sys::Follow::kYes).is_error())
    return {};
  auto removed = RemoveTreeAt(*parent, place.leaf);
  // The removal may have taken the kept folder with it.
  ForgetParent();
  // A failed removal is passed over, unless files held ahead may have caused it.
  if (removed.is_error() && MayBeDueToFilesAhead(removed.error()))
    return removed.error();
  return {};
}

ErrorOr<void> Extractor::MakeFolder(const Place& place) {
  auto parent = OpenParent(place.folder, MissingFolders::kCreate);
  if (parent.is_error())
    return WhatCounts(parent.error());
  // A folder that cannot be made is passed over, unless files held ahead may
  // have taken its room.
  auto made = sys::MkdirAt(*parent, place.leaf, kFolderMode);
  if (made.is_error() && MayBeDueToFilesAhead(made.error()))
    return made.error();
  if (!made.is_error())
    KeepMadeFolder(*parent, place);
  return {};
}

ErrorOr<FolderId> Extractor::IdOf(int fd) const {
  // Only a file made ahead is checked against the folder it lands in.
  if (!look_ahead_.holding())
    return FolderId{};
  auto st = TRY(sys::Fstat(fd));
  return FolderId{st.st_dev, st.st_ino};
}

void Extractor::KeepMadeFolder(int parent, const Place& place) {
  std::string folder(place.folder);
  if (!folder.empty())
    folder += '/';
  folder.append(place.leaf);
  // Opened as OpenParent would open it: nothing has changed beneath the
  // destination since it was made, and no link is followed.
  auto opened = sys::OpenAt(parent, place.leaf, O_PATH | O_DIRECTORY | O_NOFOLLOW);
  if (opened.is_error())
    return;
  auto id = IdOf(opened->get());
  if (id.is_error())
    return;
  parent_ = opened.release_value();
  parent_folder_ = folder;
  parent_id_ = *id;
  look_ahead_.FolderOpened(folder, parent_.get(), parent_id_);
}

ErrorOr<void> Extractor::MakeLink(EntryContent& content,
                                  UniqueFd output,
                                  int parent,
                                  const Place& place,
                                  std::string_view folder) {
  // A read failure is passed over: what was read until then is the destination.
  std::string destination;
  while (destination.size() < kLinkDestinationLimit) {
    auto n = content.Read(output_.data(), output_.size());
    if (n.is_error() || *n == 0)
      break;
    destination.append(reinterpret_cast<const char*>(output_.data()), *n);
  }
  const bool made_output = output.valid();
  (void)sys::Close(std::move(output));
  if (written_ != nullptr)
    written_->fetch_add(destination.size(), std::memory_order_relaxed);
  if (layout_ == Layout::kAsIs && !LinkStaysBeneath(destination, folder)) {
    // The file opened for it goes too: nothing stands at the name.
    if (made_output)
      (void)sys::UnlinkAt(parent, place.leaf, 0);
    return Error::FromText("link leading out of the destination: " + destination);
  }
  auto st = sys::StatAt(parent, place.leaf, sys::Follow::kNo);
  if (!st.is_error()) {
    auto removed = sys::UnlinkAt(parent, place.leaf, 0);
    if (removed.is_error())
      return Error::FromText(
          "failed to unlink: " +
          Error::FromSyscall("unlink", removed.error().code(), place.target).Text());
  } else if (st.error().code() == ENOENT) {
    return Error::FromText("failed to check symlink: " +
                           Error::FromSyscall("lstat", ENOENT, place.target).Text());
  }
  return sys::SymlinkAt(destination, parent, place.leaf);
}

ErrorOr<Placed> Extractor::LinkInflated(InflatedEntry& inflated,
                                        const EntryMode& mode,
                                        int parent,
                                        const Place& place,
                                        bool only_new) {
  // By descriptor where the kernel lets the file's opener do so (Linux 6.10
  // on, or with CAP_DAC_READ_SEARCH), else through its name in /proc.
  ErrorOr<void> linked = Error::FromSyscall("link", ENOENT);
  if (link_by_descriptor_) {
    linked = sys::LinkAt(inflated.file.get(), "", parent, place.leaf, AT_EMPTY_PATH);
    link_by_descriptor_ = !linked.is_error() || linked.error().code() != ENOENT;
  }
  if (!link_by_descriptor_) {
    const std::string file = "/proc/self/fd/" + std::to_string(inflated.file.get());
    linked = sys::LinkAt(AT_FDCWD, file, parent, place.leaf, AT_SYMLINK_FOLLOW);
  }
  if (!linked.is_error()) {
    if (inflated.open_failure)
      return *inflated.open_failure;
    if (inflated.copied.is_error())
      return inflated.copied.error();
    return Placed::kYes;
  }
  if (only_new && linked.error().code() == EEXIST)
    return Placed::kNameTaken;
  if (Exhausted(linked.error()))
    return linked.error();
  // Something the replace step left stands at the name (a link whose
  // destination is missing), or the file cannot be linked here: the entry is
  // written as it would have been in place, from the file made ahead.
  const int flags = only_new ? kNewOutputFlags : kOutputFlags;
  auto opened = sys::OpenAt(parent, place.leaf, flags, mode.permissions);
  if (opened.is_error() && only_new && opened.error().code() == EEXIST)
    return Placed::kNameTaken;
  if (opened.is_error())
    return Error::FromSyscall("open", opened.error().code(), place.target);
  if (inflated.open_failure)
    return *inflated.open_failure;
  auto copied = CopyFileContent(inflated.file.get(), opened->get(), output_);
  (void)sys::Close(opened.release_value());
  if (copied.is_error())
    return copied.error();
  if (inflated.copied.is_error())
    return inflated.copied.error();
  return Placed::kYes;
}

ErrorOr<void> Extractor::TakeInflatedIfUsable(PlannedEntry& entry) {
  if (!entry.inflated)
    return {};
  inflated_ = look_ahead_.TakeInflated(entry, waiting_);
  if (!inflated_)
    return {};
  const ErrorOr<void>& copied = inflated_->copied;
  if (copied.is_error() && Stopped(copied.error())) {
    // Cut short because the window has gone: nothing of it takes the name.
    Error stopped = copied.error();
    inflated_.reset();
    return stopped;
  }
  if (!inflated_->ahead || (copied.is_error() && Exhausted(copied.error()))) {
    FallBackToOneThread(entry);
  } else if (!inflated_->in_memory && entry.inflated_in != current_) {
    // An earlier entry replaced the folder it was made in; made at its
    // name now, the file takes the new folder's group and default ACL.
    inflated_.reset();
  }
  return {};
}

ErrorOr<Placed> Extractor::WriteInPlace(PlannedEntry& entry,
                                        int parent,
                                        const Place& place,
                                        bool only_new) {
  // Only an entry inflated into memory is still held here.
  const bool held = inflated_.has_value();
  Mark(held ? UnzipSchedule::Point::kWritingHeld : UnzipSchedule::Point::kWritingInPlace,
       entry.index);
  const bool is_link = entry.mode.kind == EntryKind::kSymbolicLink;
  const int flags = only_new ? kNewOutputFlags : kOutputFlags;
  UniqueFd output;
  auto opened = sys::OpenAt(parent, place.leaf, flags, entry.mode.permissions);
  if (opened.is_error() && only_new && opened.error().code() == EEXIST)
    return Placed::kNameTaken;
  if (!opened.is_error()) {
    output = opened.release_value();
  } else if (!is_link || opened.error().code() != ELOOP) {
    // A link that the replace step left (its destination is missing) is
    // never written through; a link entry replaces it below.
    return Error::FromSyscall("open", opened.error().code(), place.target);
  }
  if (held) {
    if (inflated_->open_failure)
      return *inflated_->open_failure;
    auto wrote = WriteContent(inflated_->content, inflated_->copied, output.get(), output_.size(),
                              placing_check_, written_);
    (void)sys::Close(std::move(output));
    if (wrote.is_error())
      return wrote.error();
    return Placed::kYes;
  }
  // The same reader as the inflating threads', so that a damaged entry stops
  // at the same byte whichever thread writes it.
  auto content = entry.record != nullptr
                     ? EntryContent::OpenAt(archive_fd_, *entry.record, buffers_)
                     : EntryContent::Open(archive_, entry.index, entry.stat, buffers_);
  if (content.is_error())
    return content.error();
  if (is_link) {
    TRY(MakeLink(*content, std::move(output), parent, place, entry.folder));
    return Placed::kYes;
  }
  auto copied = CopyContent(*content, output.get(), output_, placing_check_, written_);
  (void)sys::Close(std::move(output));
  if (copied.is_error())
    return copied.error();
  return Placed::kYes;
}

ErrorOr<Placed> Extractor::WriteEntry(PlannedEntry& entry, const Place& place, bool only_new) {
  auto parent = TRY(OpenParent(place.folder, MissingFolders::kCreate));
  TRY(TakeInflatedIfUsable(entry));
  // Kept from a first try that found the name taken, or taken just now.
  if (inflated_ && !inflated_->in_memory)
    return LinkInflated(*inflated_, entry.mode, parent, place, only_new);
  return WriteInPlace(entry, parent, place, only_new);
}

ErrorOr<void> Extractor::PlaceEntry(PlannedEntry& entry) {
  if (entry.failure)
    return *entry.failure;
  if (layout_ == Layout::kDataFolderRules) {
    if (entry.inner.element_list) {
      LogLine(*entry.inner.element_list);
      LogLine(entry.inner.path);
    }
    LogLine(entry.target);
  }
  if (!entry.inside) {
    // The destination itself is there already.
    if (layout_ == Layout::kAsIs && entry.mode.kind == EntryKind::kDirectory &&
        entry.target == cleaned_data_)
      return {};
    return Error::FromText(entry.target + ": illegal file path");
  }

  std::string_view below = PathBelow(cleaned_data_, entry.target);
  std::size_t slash = below.rfind('/');
  Place place{entry.folder, slash == std::string_view::npos ? below : below.substr(slash + 1),
              entry.target};
  Mark(UnzipSchedule::Point::kPlacing, entry.index);
  auto placed = ReplaceAndWrite(entry, place);
  // Held ahead, files take room, descriptors and inodes that one thread
  // would not have taken: such a failure only counts once they are gone.
  if (placed.is_error() && MayBeDueToFilesAhead(placed.error())) {
    FallBackToOneThread(entry);
    placed = ReplaceAndWrite(entry, place);
  }
  return placed;
}

ErrorOr<void> Extractor::ReplaceAndWrite(PlannedEntry& entry, const Place& place) {
  // Most names are new: a file is first made only where nothing stands, and
  // the replace step runs only when something does. The disk ends as if the
  // step had run first, without a look-up per entry.
  if (entry.mode.kind == EntryKind::kFile) {
    auto written = WriteEntry(entry, place, /*only_new=*/true);
    if (written.is_error() || *written == Placed::kYes)
      return FinishWrite(std::move(written));
  }
  auto removed = RemoveAtTarget(place);
  if (removed.is_error()) {
    inflated_.reset();
    return removed;
  }
  if (entry.mode.kind == EntryKind::kDirectory)
    return MakeFolder(place);
  return FinishWrite(WriteEntry(entry, place, /*only_new=*/false));
}

ErrorOr<void> Extractor::FinishWrite(ErrorOr<Placed> written) {
  if (!written.is_error() && inflated_ && inflated_->file.valid())
    look_ahead_.Linked(std::move(inflated_->file));
  inflated_.reset();
  if (written.is_error())
    return written.error();
  return {};
}

void Extractor::FallBackToOneThread(PlannedEntry& entry) {
  inflated_.reset();
  entry.inflated.reset();
  look_ahead_.Stop();
}

void Extractor::InflateAheadWith(unsigned threads) {
  auto root = OpenRoot();
  if (!root.is_error())
    look_ahead_.StartThreads(threads, archive_fd_, *root, stopped_, written_, workers_);
}

Error Extractor::Told(const PlannedEntry& entry, const Error& error) const {
  if (layout_ == Layout::kDataFolderRules)
    return error;
  if (stopped_())
    return Error::FromSyscall("unpack", ECANCELED);
  if (error.code() != 0)
    return Error::FromSyscall(error.call(), error.code(), entry.name);
  if (!entry.inside)
    return Error::FromText(entry.name + ": illegal file path");
  return Error::FromText(entry.name + ": " + error.Text());
}

void Extractor::CountTotals(zip_uint64_t count) {
  reported_.entries_total = count;
  for (zip_uint64_t index = 0; index < count; ++index) {
    zip_stat_t stat;
    if (zip_stat_index(archive_, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE))
      reported_.bytes_total += stat.size;
  }
}

void Extractor::Report() {
  // A file written again after the threads were given up is counted twice.
  reported_.bytes_done =
      std::max(reported_.bytes_done,
               std::min(written_bytes_.load(std::memory_order_relaxed), reported_.bytes_total));
  progress_(reported_);
}

ErrorOr<void> Extractor::Run(zip_uint64_t count, const std::vector<std::uint64_t>& needs) {
  if (progress_) {
    CountTotals(count);
    waiting_ = [this] { Report(); };
    Report();
  }
  for (zip_uint64_t index = 0; index < count; ++index) {
    if (!needs.empty() && !arrived_(needs[index]))
      return Error::FromSyscall("unpack", ECANCELED);
    PlannedEntry entry = look_ahead_.Take(index, count);
    // Between entries nothing is half written: the place to stop when the
    // window has gone. Files held ahead are anonymous and vanish with it.
    if (stopped_()) {
      if (layout_ == Layout::kAsIs)
        return Error::FromSyscall("unpack", ECANCELED);
      return Error::FromText("extraction stopped: the window has gone");
    }
    auto placed = PlaceEntry(entry);
    if (placed.is_error())
      return Told(entry, placed.error());
    if (progress_) {
      ++reported_.entries_done;
      Report();
    }
  }
  if (progress_) {
    // Every byte is there; what the count missed was holes' or links' own.
    reported_.bytes_done = reported_.bytes_total;
    progress_(reported_);
  }
  return {};
}

}  // namespace

ErrorOr<void> Extract(const ArchiveFile& file,
                      const std::string& archive_path,
                      std::string_view destination,
                      const ExtractionOptions& options) {
  auto archive = TRY(OpenArchive(file, archive_path));
  const zip_uint64_t count = static_cast<zip_uint64_t>(zip_get_num_entries(archive.get(), 0));
  const CentralDirectory directory = ReadCentralDirectory(file.fd.get(), file.size);
  Extractor extractor(archive.get(), file.fd.get(), directory, destination, options);
  // This thread writes, in place, every entry it reaches before a worker has
  // started it, so it is one of the `threads` inflating.
  if (options.threads > 1 && count > 1 && directory.records.size() == count)
    extractor.InflateAheadWith(options.threads - 1);
  std::vector<std::uint64_t> needs;
  if (options.arrived)
    needs = ArrivalNeeds(directory, count, file.size, LookAhead::kEntriesAhead);
  return extractor.Run(count, needs);
}

}  // namespace bz
