#include "fileops/unzip.h"

#include <fcntl.h>
#include <zip.h>

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/beneath.h"
#include "common/log_line.h"
#include "common/path.h"
#include "common/remove_tree.h"
#include "common/syscall.h"
#include "fileops/archive_source.h"
#include "fileops/entry_content.h"
#include "fileops/entry_mode.h"
#include "fileops/inner_path.h"
#include "fileops/stored_names.h"

namespace bz {

namespace {

// Never through a link: a link left at a target must not redirect the write.
constexpr int kOutputFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
constexpr mode_t kFolderMode = 0777;
// Longer destinations than this fail symlink(2) anyway (ENAMETOOLONG), so a
// link entry's content is never held beyond it.
constexpr std::size_t kLinkDestinationLimit = 64 * 1024;

// A resolution that had to pass through a link, or to leave the folder.
bool PassesThroughLink(const Error& error) {
  return error.code() == ELOOP || error.code() == EXDEV;
}

bool IsAllZero(const std::uint8_t* data, std::size_t size) {
  return size > 0 && data[0] == 0 && std::memcmp(data, data + 1, size - 1) == 0;
}

class Extractor {
 public:
  Extractor(zip_t* archive,
            StoredNames stored_names,
            std::string_view data_folder,
            std::string_view archive_name)
      : archive_(archive),
        stored_names_(std::move(stored_names)),
        data_folder_(data_folder),
        archive_name_(archive_name),
        cleaned_data_(CleanPath(data_folder)),
        output_(ContentBuffers::kSize) {}

  ErrorOr<void> Entry(zip_uint64_t index);

 private:
  struct Place {
    std::string_view folder;  // below the data folder; empty for the data folder itself
    std::string_view leaf;
    const std::string& target;
  };

  ErrorOr<int> Parent(std::string_view folder, MissingFolders missing);
  void ForgetParent() {
    parent_.Reset();
    parent_folder_.clear();
  }
  ErrorOr<void> Replace(const Place& place);
  ErrorOr<void> MakeDirectory(const Place& place);
  ErrorOr<void> WriteEntry(zip_uint64_t index,
                           const zip_stat_t& stat,
                           const EntryMode& mode,
                           const Place& place);
  ErrorOr<void> MakeLink(EntryContent& content, UniqueFd output, int parent, const Place& place);
  ErrorOr<void> Copy(EntryContent& content, int output);

  zip_t* archive_;
  StoredNames stored_names_;
  std::string_view data_folder_;
  std::string_view archive_name_;
  std::string cleaned_data_;
  UniqueFd root_;
  // Entries come folder by folder, so the last folder used is kept open.
  UniqueFd parent_;
  std::string parent_folder_;
  ContentBuffers buffers_;
  std::vector<std::uint8_t> output_;
};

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
  (void)sys::MkdirAt(*parent, place.leaf, kFolderMode);
  return {};
}

ErrorOr<void> Extractor::Copy(EntryContent& content, int output) {
  std::uint8_t* buffer = output_.data();
  // Whole buffers of zeros become holes; a file ending in one is extended.
  off_t end = 0;
  bool ends_in_hole = false;
  ErrorOr<void> result;
  for (;;) {
    auto n = content.Read(buffer, output_.size());
    if (n.is_error()) {
      result = n.error();
      break;
    }
    if (*n == 0)
      break;
    end += static_cast<off_t>(*n);
    if (*n == output_.size() && IsAllZero(buffer, *n)) {
      auto moved = sys::Seek(output, static_cast<off_t>(*n), SEEK_CUR);
      if (moved.is_error())
        return moved.error();
      ends_in_hole = true;
      continue;
    }
    auto written = sys::WriteAll(output, {reinterpret_cast<const char*>(buffer), *n});
    if (written.is_error())
      return written;
    ends_in_hole = false;
  }
  if (ends_in_hole) {
    auto extended = sys::Truncate(output, end);
    if (extended.is_error() && !result.is_error())
      return extended;
  }
  return result;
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

ErrorOr<void> Extractor::WriteEntry(zip_uint64_t index,
                                    const zip_stat_t& stat,
                                    const EntryMode& mode,
                                    const Place& place) {
  auto parent = Parent(place.folder, MissingFolders::Create);
  if (parent.is_error())
    return parent.error();
  const bool is_link = mode.kind == EntryKind::SymbolicLink;
  UniqueFd output;
  auto opened = sys::OpenAt(*parent, place.leaf, kOutputFlags, mode.permissions);
  if (!opened.is_error()) {
    output = opened.release_value();
  } else if (!is_link || opened.error().code() != ELOOP) {
    // A link that the replace step left (its destination is missing) is
    // never written through; a link entry replaces it below.
    return Error::FromSyscall("open", opened.error().code(), place.target);
  }
  auto content = EntryContent::Open(archive_, index, stat, buffers_);
  if (content.is_error())
    return content.error();
  if (is_link)
    return MakeLink(*content, std::move(output), *parent, place);
  auto copied = Copy(*content, output.get());
  (void)sys::Close(std::move(output));
  return copied;
}

ErrorOr<void> Extractor::Entry(zip_uint64_t index) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  // The name byte for byte, without any code-page conversion.
  if (zip_stat_index(archive_, index, ZIP_FL_ENC_RAW, &stat) != 0)
    return Error::FromText(std::string("zip stat: ") + zip_strerror(archive_));
  auto stored = stored_names_.find(index);
  // A NUL byte stays in the name, so the file system refuses it like any
  // name it cannot hold.
  const std::string name = EntryName((stat.valid & ZIP_STAT_NAME) && stat.name ? stat.name : "",
                                     stored == stored_names_.end() ? nullptr : &stored->second);
  zip_uint8_t creator = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive_, index, 0, &creator, &attributes) != 0)
    return Error::FromText(std::string("zip attributes: ") + zip_strerror(archive_));
  const EntryMode mode = ModeOfEntry(creator, attributes, name);

  InnerPath inner = InnerPathOf(name, archive_name_);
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

  auto replaced = Replace(place);
  if (replaced.is_error())
    return replaced;
  if (mode.kind == EntryKind::Directory)
    return MakeDirectory(place);
  return WriteEntry(index, stat, mode, place);
}

}  // namespace

ErrorOr<void> DoUnzip(std::string_view data_folder, std::string_view archive_name) {
  std::string archive_path(data_folder);
  archive_path.append(archive_name);
  auto file = OpenArchiveFile(archive_path);
  if (file.is_error())
    return file.error();
  auto archive = OpenArchive(*file, archive_path);
  if (archive.is_error())
    return archive.error();
  zip_int64_t count = zip_get_num_entries(archive->get(), 0);
  Extractor extractor(archive->get(), ReadNamesHoldingNul(file->fd.get(), file->size), data_folder,
                      archive_name);
  for (zip_int64_t index = 0; index < count; ++index) {
    auto handled = extractor.Entry(static_cast<zip_uint64_t>(index));
    if (handled.is_error())
      return handled;
  }
  return {};
}

}  // namespace bz
