// The entries of an extraction looked at ahead of the one being put in
// place, and the threads inflating their files meanwhile. The thread that
// places entries is the only one that calls it; the files made ahead are
// held here until their entries' turn, and dropped all at once when a
// failure may be due to them.
#pragma once

#include <zip.h>

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/unique_fd.h"
#include "fileops/unzip/central_directory.h"
#include "fileops/unzip/entry_mode.h"
#include "fileops/unzip/extraction.h"
#include "fileops/unzip/inflate_ahead.h"
#include "fileops/unzip/inner_path.h"
#include "fileops/unzip/unzip_schedule.h"

namespace bz {

// Which folder a descriptor is open on, to tell whether the folder a file
// was made ahead in is still the one at its entry's path.
struct FolderId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FolderId&) const = default;
};

// An entry as looked at ahead of its turn: where it lands and as what, and
// its content being inflated on another thread where that can be done.
struct PlannedEntry {
  zip_uint64_t index = 0;
  std::optional<Error> failure;  // the zip library could not describe it
  zip_stat_t stat{};
  std::string name;
  EntryMode mode;
  InnerPath inner;
  std::string target;
  bool inside = false;  // the target lies inside the destination
  std::string folder;   // the target's folder below the destination; empty for the destination
  // Where the content is read without the zip library, on whichever thread;
  // null where only the library can read it.
  const CentralRecord* record = nullptr;
  // Could be inflated ahead once its folder is there to make its file in.
  bool awaits_folder = false;
  std::optional<InflateAhead::Ticket> inflated;
  FolderId inflated_in;  // the folder its file is made in, with `inflated`
  // Inflated into memory for want of its folder.
  bool in_memory = false;
};

// Where the entries of one extraction land.
struct Placement {
  std::string_view destination;
  Layout layout = Layout::kDataFolderRules;
  std::string_view archive_name;  // for the data folder's rules
};

class LookAhead {
 public:
  // Entries are looked at no further ahead than this of the one taken.
  static constexpr std::size_t kEntriesAhead = 64;

  LookAhead(zip_t* archive,
            const CentralDirectory& directory,
            Placement placement,
            UnzipSchedule* schedule);

  // From now on regular files are inflated on `threads` threads reading the
  // archive file `archive_fd`, each into its folder beneath the destination
  // `root_fd`, until `stop` says so. Both descriptors stay the caller's and
  // must outlive this. See InflateAhead for `written` and `priority`.
  void StartThreads(unsigned threads,
                    int archive_fd,
                    int root_fd,
                    StopCheck stop,
                    ByteCount* written,
                    WorkerPriority priority);
  // Whether files may be held ahead: threads run.
  bool holding() const { return ahead_.has_value(); }

  // Entry `index` of `count`, looked at; the entries after it are looked at
  // in batches, so that the threads wake once per batch.
  PlannedEntry Take(zip_uint64_t index, zip_uint64_t count);

  // Whether an entry looked at ahead waits for `folder` to be there.
  bool Awaits(std::string_view folder) const;
  // The placing thread has opened `folder` as `fd`, which is the folder
  // `id`: the entries that waited for it go to the threads, and those to be
  // inflated into memory that no thread has started are made in it instead.
  void FolderOpened(std::string_view folder, int fd, FolderId id);
  // The content of `entry` once inflated ahead, in the folder
  // `entry.inflated_in`; none when no worker had started it, which is then
  // the placing thread's to write itself.
  // `waiting` is called now and then while this thread waits.
  std::optional<InflatedEntry> TakeInflated(PlannedEntry& entry,
                                            const std::function<void()>& waiting);
  // A file made ahead, now at its name, for a worker to close.
  void Linked(UniqueFd file) { linked_files_.push_back(std::move(file)); }

  // Stops the threads and drops every file held ahead: from now on one
  // thread does everything.
  void Stop();

 private:
  PlannedEntry Plan(zip_uint64_t index);
  // The folder `folder` beneath the data folder, opened for files made
  // ahead in it; null when it is not there (yet).
  std::shared_ptr<const UniqueFd> FolderFor(const std::string& folder);
  // Keeps `fd`, the folder `id`, as the one files made ahead in `folder`
  // are made in; an invalid `fd` says the folder is not there.
  void Remember(std::string_view folder, UniqueFd fd, FolderId id);
  void Mark(UnzipSchedule::Point point, zip_uint64_t index) {
    if (schedule_ != nullptr)
      schedule_->At(point, index);
  }

  zip_t* archive_;
  const CentralDirectory& directory_;
  Placement placement_;
  std::string cleaned_data_;
  UnzipSchedule* schedule_;
  int root_fd_ = -1;
  std::optional<InflateAhead> ahead_;
  std::deque<PlannedEntry> planned_;  // looked at, in order
  zip_uint64_t next_to_plan_ = 0;
  // The folder of the entries looked at last, open for the files made ahead
  // in it; null when it was not there.
  std::string folder_path_;
  std::shared_ptr<const UniqueFd> folder_;
  FolderId folder_id_;
  bool folder_known_ = false;
  // Files made ahead and now at their names, for the threads to close.
  std::vector<UniqueFd> linked_files_;
};

}  // namespace bz
