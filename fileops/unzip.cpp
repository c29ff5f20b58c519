#include "fileops/unzip.h"

#include <fcntl.h>
#include <zip.h>

#include <sys/stat.h>

#include <deque>
#include <future>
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
#include "fileops/archive_source.h"
#include "fileops/central_directory.h"
#include "fileops/copy_content.h"
#include "fileops/entry_content.h"
#include "fileops/entry_mode.h"
#include "fileops/inflate_ahead.h"
#include "fileops/inner_path.h"
#include "fileops/stored_names.h"
#include "fileops/unzip_threads.h"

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

// An entry as looked at ahead of its turn, with its content being inflated
// on another thread where that can be done.
struct Planned {
  zip_uint64_t index = 0;
  std::optional<Error> failure;  // the zip library could not describe it
  zip_stat_t stat{};
  std::string name;
  EntryMode mode;
  std::optional<InflateAhead::Ticket> inflated;
};

// Whether a file was made at its name, or something already stood there.
enum class Placed { Yes, NameTaken };

class Extractor {
 public:
  Extractor(zip_t* archive,
            const CentralDirectory& directory,
            std::string_view data_folder,
            std::string_view archive_name)
      : archive_(archive),
        directory_(directory),
        data_folder_(data_folder),
        archive_name_(archive_name),
        cleaned_data_(CleanPath(data_folder)),
        output_(ContentBuffers::kSize) {}

  const std::string& cleaned_data() const { return cleaned_data_; }

  // Inflates regular files on `threads` threads ahead of their turn, into
  // anonymous files in the data folder (`folder`, the caller's, opened).
  void InflateAheadWith(unsigned threads, int archive_fd, int folder);
  // Puts every entry in place in order; the first failure ends it.
  ErrorOr<void> Run(zip_uint64_t count);

 private:
  struct Place {
    std::string_view folder;  // below the data folder; empty for the data folder itself
    std::string_view leaf;
    const std::string& target;
  };

  // Looks at entry `index`; a regular file's content is handed to the
  // threads inflating ahead, where there are some.
  Planned Plan(zip_uint64_t index);
  // Puts the entry in place: its log lines, checks, replace step and write.
  ErrorOr<void> Entry(Planned& entry);
  // Drops every file made ahead and goes on with one thread: a file that
  // could not be made ahead, or a full disk, may be due to the files held
  // ahead, which one thread would never have held.
  void StopInflatingAhead();

  ErrorOr<int> Parent(std::string_view folder, MissingFolders missing);
  void ForgetParent() {
    parent_.Reset();
    parent_folder_.clear();
  }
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
  const CentralDirectory& directory_;
  std::string_view data_folder_;
  std::string_view archive_name_;
  std::string cleaned_data_;
  UniqueFd root_;
  // Entries come folder by folder, so the last folder used is kept open.
  UniqueFd parent_;
  std::string parent_folder_;
  ContentBuffers buffers_;
  std::vector<std::uint8_t> output_;
  bool link_by_descriptor_ = true;
  std::optional<InflateAhead> ahead_;
  std::deque<Planned> window_;  // entries looked at ahead, in order
  // The content of the entry being placed once its thread has handed it over.
  std::optional<InflatedEntry> inflated_;
  // Files made ahead and now at their names, for the inflating threads to close.
  std::vector<UniqueFd> linked_files_;
};

// The failures of a resource that files held ahead also use.
bool Exhausted(const Error& error) {
  return error.code() == ENOSPC || error.code() == EDQUOT || error.code() == EMFILE ||
         error.code() == ENFILE;
}

ErrorOr<int> Extractor::Parent(std::string_view folder, MissingFolders missing) {
  if (!root_.valid()) {
    auto root = OpenRootFolder(cleaned_data_);
    if (root.is_error())
      return root.error();
    root_ = root.release_value();
  }
  if (folder.empty())
    return root_.get();
  if (parent_.valid() && parent_folder_ == folder)
    return parent_.get();
  // The leaf is a placeholder: only the folder holding it is opened.
  std::string probe(folder);
  probe += "/.";
  auto opened = OpenParentBeneath(root_.get(), probe, missing, kFolderMode);
  if (opened.is_error() && Exhausted(opened.error()) && ahead_) {
    StopInflatingAhead();
    opened = OpenParentBeneath(root_.get(), probe, missing, kFolderMode);
  }
  if (opened.is_error())
    return opened.error();
  parent_ = std::move(opened->parent);
  parent_folder_.assign(folder);
  return parent_.get();
}

ErrorOr<void> Extractor::Replace(const Place& place) {
  auto parent = Parent(place.folder, MissingFolders::Fail);
  if (parent.is_error())
    return PassesThroughLink(parent.error()) ? ErrorOr<void>(parent.error()) : ErrorOr<void>();
  // One look-up in the common case of nothing there; a link costs a second
  // one, since what counts is what it leads to.
  auto st = sys::StatAt(*parent, place.leaf, sys::Follow::No);
  if (st.is_error())
    return {};
  if (S_ISLNK(st->st_mode) && sys::StatAt(*parent, place.leaf, sys::Follow::Yes).is_error())
    return {};
  (void)RemoveTreeAt(*parent, place.leaf);
  // The removal may have taken the kept folder with it.
  ForgetParent();
  return {};
}

ErrorOr<void> Extractor::MakeDirectory(const Place& place) {
  auto parent = Parent(place.folder, MissingFolders::Create);
  if (parent.is_error())
    return PassesThroughLink(parent.error()) ? ErrorOr<void>(parent.error()) : ErrorOr<void>();
  auto made = sys::MkdirAt(*parent, place.leaf, kFolderMode);
  if (made.is_error() && Exhausted(made.error()) && ahead_) {
    StopInflatingAhead();
    (void)sys::MkdirAt(*parent, place.leaf, kFolderMode);
  }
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
  auto linked = sys::SymlinkAt(destination, parent, place.leaf);
  if (linked.is_error() && Exhausted(linked.error()) && ahead_) {
    StopInflatingAhead();
    linked = sys::SymlinkAt(destination, parent, place.leaf);
  }
  return linked;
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
  if (entry.inflated && entry.inflated->Withdraw())
    entry.inflated.reset();
  if (entry.inflated) {
    inflated_ = ahead_->Wait(*entry.inflated);
    entry.inflated.reset();
    if (!inflated_->ahead ||
        (inflated_->copied.is_error() && Exhausted(inflated_->copied.error()))) {
      inflated_.reset();
      StopInflatingAhead();
    }
  }
  if (inflated_)
    return PlaceInflated(*inflated_, entry.mode, *parent, place, only_new);
  const bool is_link = entry.mode.kind == EntryKind::SymbolicLink;
  const int flags = only_new ? kNewOutputFlags : kOutputFlags;
  UniqueFd output;
  auto opened = sys::OpenAt(*parent, place.leaf, flags, entry.mode.permissions);
  if (opened.is_error() && Exhausted(opened.error()) && ahead_) {
    StopInflatingAhead();
    opened = sys::OpenAt(*parent, place.leaf, flags, entry.mode.permissions);
  }
  if (opened.is_error() && only_new && opened.error().code() == EEXIST)
    return Placed::NameTaken;
  if (!opened.is_error()) {
    output = opened.release_value();
  } else if (!is_link || opened.error().code() != ELOOP) {
    // A link that the replace step left (its destination is missing) is
    // never written through; a link entry replaces it below.
    return Error::FromSyscall("open", opened.error().code(), place.target);
  }
  auto content = EntryContent::Open(archive_, entry.index, entry.stat, buffers_);
  if (content.is_error())
    return content.error();
  if (is_link) {
    auto made = MakeLink(*content, std::move(output), *parent, place);
    if (made.is_error())
      return made.error();
    return Placed::Yes;
  }
  auto copied = CopyContent(*content, output.get(), output_);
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
  const zip_stat_t& stat = entry.stat;
  if (ahead_ && entry.mode.kind == EntryKind::File &&
      (stat.comp_method == ZIP_CM_STORE || stat.comp_method == ZIP_CM_DEFLATE) &&
      stat.encryption_method == ZIP_EM_NONE && index < directory_.records.size() &&
      SameEntry(directory_.records[index], stat))
    entry.inflated = ahead_->Submit(directory_.records[index], entry.mode.permissions);
  return entry;
}

ErrorOr<void> Extractor::Entry(Planned& entry) {
  if (entry.failure)
    return *entry.failure;
  InnerPath inner = InnerPathOf(entry.name, archive_name_);
  if (inner.element_list) {
    LogLine(*inner.element_list);
    LogLine(inner.path);
  }
  const std::string target = TargetPath(data_folder_, inner.path);
  LogLine(target);
  if (!IsInsideFolder(cleaned_data_, target))
    return Error::FromText(target + ": illegal file path");

  std::string_view below = PathBelow(cleaned_data_, target);
  std::size_t slash = below.rfind('/');
  Place place{slash == std::string_view::npos ? std::string_view{} : below.substr(0, slash),
              slash == std::string_view::npos ? below : below.substr(slash + 1), target};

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

void Extractor::InflateAheadWith(unsigned threads, int archive_fd, int folder) {
  ahead_.emplace(threads, archive_fd, folder);
}

void Extractor::StopInflatingAhead() {
  inflated_.reset();
  linked_files_.clear();
  for (Planned& planned : window_)
    planned.inflated.reset();
  ahead_.reset();
}

ErrorOr<void> Extractor::Run(zip_uint64_t count) {
  zip_uint64_t planned = 0;
  for (zip_uint64_t index = 0; index < count; ++index) {
    // Refilled by halves, so that the inflating threads wake once per batch.
    if (window_.size() <= kLookAhead / 2) {
      for (; planned < count && planned < index + kLookAhead; ++planned)
        window_.push_back(Plan(planned));
      if (ahead_)
        ahead_->Release(std::exchange(linked_files_, {}));
    }
    // Between entries nothing is half written: the place to stop when the
    // window has gone. Files held ahead are anonymous and vanish with it.
    if (StopRequested())
      return Error::FromText("extraction stopped: the window has gone");
    Planned entry = std::move(window_.front());
    window_.pop_front();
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
                      unsigned threads) {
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
  // Outlives the extractor, whose threads make their files in it.
  UniqueFd folder;
  Extractor extractor(archive->get(), directory, data_folder, archive_name);

  // Entries are inflated ahead into the data folder only when it can be
  // opened now; otherwise the first entry fails in place as it would alone.
  if (threads > 1 && count > 1 && directory.records.size() == count) {
    auto opened = OpenRootFolder(extractor.cleaned_data());
    if (!opened.is_error()) {
      folder = opened.release_value();
      // This thread writes, in place, every entry it reaches before a
      // worker has started it, so it is one of the `threads` inflating.
      extractor.InflateAheadWith(threads - 1, file->fd.get(), folder.get());
    }
  }
  return extractor.Run(count);
}

}  // namespace bz
