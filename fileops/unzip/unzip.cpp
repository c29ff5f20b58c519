#include "fileops/unzip/unzip.h"

#include <fcntl.h>
#include <zip.h>

#include <sys/stat.h>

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
#include "common/window.h"
#include "fileops/unzip/archive_source.h"
#include "fileops/unzip/central_directory.h"
#include "fileops/unzip/copy_content.h"
#include "fileops/unzip/entry_content.h"
#include "fileops/unzip/entry_mode.h"
#include "fileops/unzip/inflate_ahead.h"
#include "fileops/unzip/inner_path.h"
#include "fileops/unzip/unzip_schedule.h"
#include "fileops/unzip/unzip_threads.h"

namespace bz {

namespace {

// Never through a link: a link left at a target must not redirect the write.
constexpr int kOutputFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
// Made only where nothing stands yet; see Extractor::Entry.
constexpr int kNewOutputFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
constexpr mode_t kFolderMode = 0777;
// Longer destinations than this fail symlink(2) anyway (ENAMETOOLONG), so a
// link entry's content is never held beyond it.
constexpr std::size_t kLinkDestinationLimit = 64 * 1024;

// A resolution that had to pass through a link, or to leave the folder.
bool PassesThroughLink(const Error& error) {
  return error.code() == ELOOP || error.code() == EXDEV;
}

// How far ahead of the entry being put in place entries are looked at and
// inflated: enough to keep every thread busy past a large entry, few enough
// that the files written ahead hold a bounded number of descriptors.
constexpr std::size_t kLookAhead = 64;

// Which folder a descriptor is open on, to tell whether the folder a file
// was made ahead in is still the one at its entry's path.
struct FolderId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FolderId&) const = default;
};

FolderId IdOf(const struct stat& st) {
  return {st.st_dev, st.st_ino};
}

// An entry as looked at ahead of its turn, with its content being inflated
// on another thread where that can be done.
struct Planned {
  zip_uint64_t index = 0;
  std::optional<Error> failure;  // the zip library could not describe it
  zip_stat_t stat{};
  std::string name;
  EntryMode mode;
  InnerPath inner;
  std::string target;
  bool inside = false;  // the target lies inside the data folder
  std::string folder;   // the target's folder below the data folder; empty for the data folder
  // Where the content is read without the zip library, on whichever thread;
  // null where only the library can read it.
  const CentralRecord* record = nullptr;
  // Could be inflated ahead once its folder is there to make its file in.
  bool awaits_folder = false;
  std::optional<InflateAhead::Ticket> inflated;
  FolderId inflated_in;  // the folder its file is made in, with `inflated`
};

// Whether a file was made at its name, or something already stood there.
enum class Placed { Yes, NameTaken };

// The failures of a resource that files held ahead also use.
bool Exhausted(const Error& error) {
  return error.code() == ENOSPC || error.code() == EDQUOT || error.code() == EMFILE ||
         error.code() == ENFILE;
}

bool WindowGone() {
  return StopRequested();
}

class Extractor {
 public:
  Extractor(zip_t* archive,
            int archive_fd,
            const CentralDirectory& directory,
            std::string_view data_folder,
            std::string_view archive_name,
            UnzipSchedule* schedule)
      : archive_(archive),
        archive_fd_(archive_fd),
        directory_(directory),
        data_folder_(data_folder),
        archive_name_(archive_name),
        cleaned_data_(CleanPath(data_folder)),
        schedule_(schedule),
        output_(ContentBuffers::kSize) {}

  // Inflates regular files on `threads` threads ahead of their turn, where
  // the data folder can be opened now; otherwise the first entry fails in
  // place as it would alone.
  void InflateAheadWith(unsigned threads);
  // Puts every entry in place in order; the first failure ends it.
  ErrorOr<void> Run(zip_uint64_t count);

 private:
  struct Place {
    std::string_view folder;  // below the data folder; empty for the data folder itself
    std::string_view leaf;
    const std::string& target;
  };

  // Looks at entry `index`; a regular file's content is handed to the
  // threads inflating ahead, where there are some and its folder is there.
  Planned Plan(zip_uint64_t index);
  // Puts the entry in place: its log lines, checks, replace step and write.
  ErrorOr<void> Entry(Planned& entry);
  // The replace step and the write. A failure for want of room, descriptors
  // or inodes while files are held ahead may be due to them; the caller then
  // drops them and does it all again, as one thread would have.
  ErrorOr<void> Put(Planned& entry, const Place& place);
  // Drops every file held ahead and goes on with one thread.
  void StopInflatingAhead();
  void Mark(UnzipSchedule::Point point, zip_uint64_t index) {
    if (schedule_ != nullptr)
      schedule_->At(point, index);
  }

  ErrorOr<int> Root();
  // Opens the folder below the data folder that entries go in; `current_`
  // then tells which folder that is.
  ErrorOr<int> Parent(std::string_view folder, MissingFolders missing);
  void ForgetParent() {
    parent_.Reset();
    parent_folder_.clear();
  }
  // The folder `folder` for files made ahead in it, opened; null when it is
  // not there (yet).
  std::shared_ptr<const UniqueFd> AheadFolder(const std::string& folder);
  // Hands the entries looked at ahead that waited for `folder` to the
  // inflating threads, now that the placing thread has opened it as `fd`.
  void OfferFolder(std::string_view folder, int fd);
  ErrorOr<void> Replace(const Place& place);
  ErrorOr<void> MakeDirectory(const Place& place);
  // Writes a file or link entry at its place. With `only_new`, a file entry
  // is made only where nothing stands, and comes back NameTaken otherwise,
  // with nothing changed and its content kept for the next try.
  ErrorOr<Placed> WriteEntry(Planned& entry, const Place& place, bool only_new);
  ErrorOr<Placed> PlaceInflated(InflatedEntry& inflated,
                                const EntryMode& mode,
                                int parent,
                                const Place& place,
                                bool only_new);
  ErrorOr<void> MakeLink(EntryContent& content, UniqueFd output, int parent, const Place& place);
  // Ends an entry's write: a file made ahead and now at its name goes to the
  // inflating threads to close.
  ErrorOr<void> FinishWrite(ErrorOr<Placed> written);

  zip_t* archive_;
  int archive_fd_;
  const CentralDirectory& directory_;
  std::string_view data_folder_;
  std::string_view archive_name_;
  std::string cleaned_data_;
  UnzipSchedule* schedule_;
  UniqueFd root_;
  FolderId root_id_;
  // Entries come folder by folder, so the last folder used is kept open.
  UniqueFd parent_;
  std::string parent_folder_;
  FolderId parent_id_;
  FolderId current_;  // the folder that Parent gave last
  ContentBuffers buffers_;
  std::vector<std::uint8_t> output_;
  bool link_by_descriptor_ = true;
  std::optional<InflateAhead> ahead_;
  std::deque<Planned> planned_;  // entries looked at ahead, in order
  // The folder of the entries looked at last, open for the files made ahead
  // in it; null when it was not there.
  std::string ahead_folder_path_;
  std::shared_ptr<const UniqueFd> ahead_folder_;
  FolderId ahead_folder_id_;
  bool ahead_folder_known_ = false;
  // The content of the entry being placed once its thread has handed it over.
  std::optional<InflatedEntry> inflated_;
  // Files made ahead and now at their names, for the inflating threads to close.
  std::vector<UniqueFd> linked_files_;
};

ErrorOr<int> Extractor::Root() {
  if (root_.valid())
    return root_.get();
  auto root = OpenRootFolder(cleaned_data_);
  if (root.is_error())
    return root.error();
  auto st = sys::Fstat(root->get());
  if (st.is_error())
    return st.error();
  root_ = root.release_value();
  root_id_ = IdOf(*st);
  return root_.get();
}

ErrorOr<int> Extractor::Parent(std::string_view folder, MissingFolders missing) {
  auto root = Root();
  if (root.is_error())
    return root.error();
  if (folder.empty()) {
    current_ = root_id_;
    return *root;
  }
  if (parent_.valid() && parent_folder_ == folder) {
    current_ = parent_id_;
    return parent_.get();
  }
  // The leaf is a placeholder: only the folder holding it is opened.
  std::string probe(folder);
  probe += "/.";
  auto opened = OpenParentBeneath(*root, probe, missing, kFolderMode);
  if (opened.is_error())
    return opened.error();
  auto st = sys::Fstat(opened->parent.get());
  if (st.is_error())
    return st.error();
  parent_ = std::move(opened->parent);
  parent_folder_.assign(folder);
  parent_id_ = IdOf(*st);
  current_ = parent_id_;
  OfferFolder(folder, parent_.get());
  return parent_.get();
}

std::shared_ptr<const UniqueFd> Extractor::AheadFolder(const std::string& folder) {
  if (ahead_folder_known_ && ahead_folder_path_ == folder)
    return ahead_folder_;
  ahead_folder_known_ = true;
  ahead_folder_path_ = folder;
  ahead_folder_.reset();
  auto root = Root();
  if (root.is_error())
    return nullptr;
  ErrorOr<UniqueFd> opened = Error::FromSyscall("open", ENOENT);
  if (folder.empty()) {
    opened = sys::Duplicate(*root);
  } else {
    auto parent = OpenParentBeneath(*root, folder + "/.", MissingFolders::Fail);
    if (!parent.is_error())
      opened = std::move(parent->parent);
    else
      opened = parent.error();
  }
  if (opened.is_error())
    return nullptr;
  auto st = sys::Fstat(opened->get());
  if (st.is_error())
    return nullptr;
  ahead_folder_ = std::make_shared<const UniqueFd>(opened.release_value());
  ahead_folder_id_ = IdOf(*st);
  return ahead_folder_;
}

void Extractor::OfferFolder(std::string_view folder, int fd) {
  if (!ahead_)
    return;
  // Looked for ahead before it was there: it is now.
  if (ahead_folder_known_ && !ahead_folder_ && ahead_folder_path_ == folder)
    ahead_folder_known_ = false;
  bool offered = false;
  for (Planned& waiting : planned_) {
    if (!waiting.awaits_folder || waiting.folder != folder)
      continue;
    if (!offered) {
      auto copy = sys::Duplicate(fd);
      if (copy.is_error())
        return;
      ahead_folder_known_ = true;
      ahead_folder_path_.assign(folder);
      ahead_folder_ = std::make_shared<const UniqueFd>(copy.release_value());
      ahead_folder_id_ = current_;
      offered = true;
    }
    waiting.awaits_folder = false;
    waiting.inflated =
        ahead_->Submit(waiting.index, *waiting.record, waiting.mode.permissions, ahead_folder_);
    waiting.inflated_in = ahead_folder_id_;
  }
  if (offered)
    ahead_->Release(std::exchange(linked_files_, {}));
}

ErrorOr<void> Extractor::Replace(const Place& place) {
  auto parent = Parent(place.folder, MissingFolders::Fail);
  if (parent.is_error()) {
    if (PassesThroughLink(parent.error()) || (ahead_ && Exhausted(parent.error())))
      return parent.error();
    return {};
  }
  // One look-up in the common case of nothing there; a link costs a second
  // one, since what counts is what it leads to.
  auto st = sys::StatAt(*parent, place.leaf, sys::Follow::No);
  if (st.is_error())
    return {};
  if (S_ISLNK(st->st_mode) && sys::StatAt(*parent, place.leaf, sys::Follow::Yes).is_error())
    return {};
  auto removed = RemoveTreeAt(*parent, place.leaf);
  // The removal may have taken the kept folder with it.
  ForgetParent();
  // A failed removal is passed over, unless files held ahead may have caused it.
  if (removed.is_error() && ahead_ && Exhausted(removed.error()))
    return removed.error();
  return {};
}

ErrorOr<void> Extractor::MakeDirectory(const Place& place) {
  auto parent = Parent(place.folder, MissingFolders::Create);
  if (parent.is_error()) {
    if (PassesThroughLink(parent.error()) || (ahead_ && Exhausted(parent.error())))
      return parent.error();
    return {};
  }
  // A folder that cannot be made is passed over, unless files held ahead may
  // have taken its room.
  auto made = sys::MkdirAt(*parent, place.leaf, kFolderMode);
  if (made.is_error() && ahead_ && Exhausted(made.error()))
    return made.error();
  return {};
}

ErrorOr<void> Extractor::MakeLink(EntryContent& content,
                                  UniqueFd output,
                                  int parent,
                                  const Place& place) {
  // A read failure is passed over: what was read until then is the destination.
  std::string destination;
  while (destination.size() < kLinkDestinationLimit) {
    auto n = content.Read(output_.data(), output_.size());
    if (n.is_error() || *n == 0)
      break;
    destination.append(reinterpret_cast<const char*>(output_.data()), *n);
  }
  (void)sys::Close(std::move(output));
  auto st = sys::StatAt(parent, place.leaf, sys::Follow::No);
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

ErrorOr<Placed> Extractor::PlaceInflated(InflatedEntry& inflated,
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
    return Placed::Yes;
  }
  if (only_new && linked.error().code() == EEXIST)
    return Placed::NameTaken;
  if (Exhausted(linked.error()))
    return linked.error();
  // Something the replace step left stands at the name (a link whose
  // destination is missing), or the file cannot be linked here: the entry is
  // written as it would have been in place, from the file made ahead.
  const int flags = only_new ? kNewOutputFlags : kOutputFlags;
  auto opened = sys::OpenAt(parent, place.leaf, flags, mode.permissions);
  if (opened.is_error() && only_new && opened.error().code() == EEXIST)
    return Placed::NameTaken;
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
  return Placed::Yes;
}

ErrorOr<Placed> Extractor::WriteEntry(Planned& entry, const Place& place, bool only_new) {
  auto parent = Parent(place.folder, MissingFolders::Create);
  if (parent.is_error())
    return parent.error();
  // An entry no worker has started yet is written here at once, as one
  // thread would: waiting for a worker to start it would only leave this
  // thread idle.
  if (entry.inflated && entry.inflated->Withdraw()) {
    entry.inflated.reset();
    Mark(UnzipSchedule::Point::Withdrawn, entry.index);
  }
  if (entry.inflated) {
    inflated_ = ahead_->Wait(*entry.inflated);
    entry.inflated.reset();
    const ErrorOr<void>& copied = inflated_->copied;
    if (copied.is_error() && Stopped(copied.error())) {
      // Cut short because the window has gone: nothing of it takes the name.
      Error stopped = copied.error();
      inflated_.reset();
      return stopped;
    }
    if (!inflated_->ahead || (copied.is_error() && Exhausted(copied.error()))) {
      inflated_.reset();
      StopInflatingAhead();
    } else if (!(entry.inflated_in == current_)) {
      // An earlier entry replaced the folder it was made in; made at its name
      // now, the file takes the new folder's group and default ACL.
      inflated_.reset();
    }
  }
  if (inflated_)
    return PlaceInflated(*inflated_, entry.mode, *parent, place, only_new);
  Mark(UnzipSchedule::Point::WritingInPlace, entry.index);
  const bool is_link = entry.mode.kind == EntryKind::SymbolicLink;
  const int flags = only_new ? kNewOutputFlags : kOutputFlags;
  UniqueFd output;
  auto opened = sys::OpenAt(*parent, place.leaf, flags, entry.mode.permissions);
  if (opened.is_error() && only_new && opened.error().code() == EEXIST)
    return Placed::NameTaken;
  if (!opened.is_error()) {
    output = opened.release_value();
  } else if (!is_link || opened.error().code() != ELOOP) {
    // A link that the replace step left (its destination is missing) is
    // never written through; a link entry replaces it below.
    return Error::FromSyscall("open", opened.error().code(), place.target);
  }
  // The same reader as the inflating threads', so that a damaged entry stops
  // at the same byte whichever thread writes it.
  auto content = entry.record != nullptr
                     ? EntryContent::OpenAt(archive_fd_, *entry.record, buffers_)
                     : EntryContent::Open(archive_, entry.index, entry.stat, buffers_);
  if (content.is_error())
    return content.error();
  if (is_link) {
    auto made = MakeLink(*content, std::move(output), *parent, place);
    if (made.is_error())
      return made.error();
    return Placed::Yes;
  }
  auto copied = CopyContent(*content, output.get(), output_, WindowGone);
  (void)sys::Close(std::move(output));
  if (copied.is_error())
    return copied.error();
  return Placed::Yes;
}

Planned Extractor::Plan(zip_uint64_t index) {
  Planned entry;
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
  entry.inner = InnerPathOf(entry.name, archive_name_);
  entry.target = TargetPath(data_folder_, entry.inner.path);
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
  if (!ahead_ || !entry.inside || entry.mode.kind != EntryKind::File || entry.record == nullptr)
    return entry;
  // Its file is made in its own folder, or not ahead at all while the folder
  // is not there.
  auto folder = AheadFolder(entry.folder);
  if (!folder) {
    entry.awaits_folder = true;
    return entry;
  }
  entry.inflated = ahead_->Submit(index, *entry.record, entry.mode.permissions, std::move(folder));
  entry.inflated_in = ahead_folder_id_;
  return entry;
}

ErrorOr<void> Extractor::Entry(Planned& entry) {
  if (entry.failure)
    return *entry.failure;
  if (entry.inner.element_list) {
    LogLine(*entry.inner.element_list);
    LogLine(entry.inner.path);
  }
  LogLine(entry.target);
  if (!entry.inside)
    return Error::FromText(entry.target + ": illegal file path");

  std::string_view below = PathBelow(cleaned_data_, entry.target);
  std::size_t slash = below.rfind('/');
  Place place{entry.folder, slash == std::string_view::npos ? below : below.substr(slash + 1),
              entry.target};

  Mark(UnzipSchedule::Point::Placing, entry.index);
  auto put = Put(entry, place);
  // Held ahead, files take room, descriptors and inodes that one thread
  // would not have taken: such a failure only counts once they are gone.
  if (put.is_error() && Exhausted(put.error()) && ahead_) {
    StopInflatingAhead();
    entry.inflated.reset();
    put = Put(entry, place);
  }
  return put;
}

ErrorOr<void> Extractor::Put(Planned& entry, const Place& place) {
  // Most names are new: a file is first made only where nothing stands, and
  // the replace step runs only when something does. The disk ends as if the
  // step had run first, without a look-up per entry.
  if (entry.mode.kind == EntryKind::File) {
    auto written = WriteEntry(entry, place, /*only_new=*/true);
    if (written.is_error() || *written == Placed::Yes)
      return FinishWrite(std::move(written));
  }
  auto replaced = Replace(place);
  if (replaced.is_error()) {
    inflated_.reset();
    return replaced;
  }
  if (entry.mode.kind == EntryKind::Directory)
    return MakeDirectory(place);
  return FinishWrite(WriteEntry(entry, place, /*only_new=*/false));
}

ErrorOr<void> Extractor::FinishWrite(ErrorOr<Placed> written) {
  if (!written.is_error() && inflated_)
    linked_files_.push_back(std::move(inflated_->file));
  inflated_.reset();
  if (written.is_error())
    return written.error();
  return {};
}

void Extractor::InflateAheadWith(unsigned threads) {
  if (Root().is_error())
    return;
  ahead_.emplace(threads, archive_fd_, WindowGone, schedule_);
}

void Extractor::StopInflatingAhead() {
  inflated_.reset();
  linked_files_.clear();
  for (Planned& planned : planned_) {
    planned.inflated.reset();
    planned.awaits_folder = false;
  }
  ahead_folder_.reset();
  ahead_folder_known_ = false;
  ahead_.reset();
}

ErrorOr<void> Extractor::Run(zip_uint64_t count) {
  zip_uint64_t planned = 0;
  for (zip_uint64_t index = 0; index < count; ++index) {
    // Refilled by halves, so that the inflating threads wake once per batch.
    if (planned_.size() <= kLookAhead / 2) {
      for (; planned < count && planned < index + kLookAhead; ++planned)
        planned_.push_back(Plan(planned));
      if (ahead_)
        ahead_->Release(std::exchange(linked_files_, {}));
    }
    // Between entries nothing is half written: the place to stop when the
    // window has gone. Files held ahead are anonymous and vanish with it.
    if (StopRequested())
      return Error::FromText("extraction stopped: the window has gone");
    Planned entry = std::move(planned_.front());
    planned_.pop_front();
    auto handled = Entry(entry);
    if (handled.is_error())
      return handled;
  }
  return {};
}

}  // namespace

ErrorOr<void> DoUnzip(std::string_view data_folder, std::string_view archive_name) {
  return DoUnzip(data_folder, archive_name, UnzipThreads());
}

ErrorOr<void> DoUnzip(std::string_view data_folder,
                      std::string_view archive_name,
                      unsigned threads,
                      UnzipSchedule* schedule) {
  std::string archive_path(data_folder);
  archive_path.append(archive_name);
  auto file = OpenArchiveFile(archive_path);
  if (file.is_error())
    return file.error();
  auto archive = OpenArchive(*file, archive_path);
  if (archive.is_error())
    return archive.error();
  const zip_uint64_t count = static_cast<zip_uint64_t>(zip_get_num_entries(archive->get(), 0));
  const CentralDirectory directory = ReadCentralDirectory(file->fd.get(), file->size);
  Extractor extractor(archive->get(), file->fd.get(), directory, data_folder, archive_name,
                      schedule);
  // This thread writes, in place, every entry it reaches before a worker has
  // started it, so it is one of the `threads` inflating.
  if (threads > 1 && count > 1 && directory.records.size() == count)
    extractor.InflateAheadWith(threads - 1);
  return extractor.Run(count);
}

}  // namespace bz
