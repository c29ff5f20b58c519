// Entries inflated ahead, on several threads, of the one thread that puts
// entries in place. Each entry is written into an anonymous file (O_TMPFILE)
// in the data folder: nothing appears at any name until that thread links
// the file in at the entry's turn, so the order in which entries take
// effect, and where a failure leaves the disk, stay those of one thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/result.h"
#include "common/unique_fd.h"
#include "fileops/central_directory.h"

namespace bz {

struct InflatedEntry {
  // False when no anonymous file could be made (a file system without
  // O_TMPFILE, no descriptor left): the entry is then written in place.
  bool ahead = false;
  // Open for reading and writing; holds what the copy wrote.
  UniqueFd file;
  // The entry's content could not be opened; the file stays empty.
  std::optional<Error> open_failure;
  // How the copy of the content ended.
  ErrorOr<void> copied;
};

class InflateAhead {
 public:
  // Starts `threads` workers reading the archive file `archive_fd` and making
  // their files in the folder `folder_fd`; both descriptors stay the caller's
  // and must outlive this.
  InflateAhead(unsigned threads, int archive_fd, int folder_fd);
  // Stops the workers between two buffers and waits for them.
  ~InflateAhead();
  InflateAhead(const InflateAhead&) = delete;
  InflateAhead& operator=(const InflateAhead&) = delete;

  // Queues the entry that `record` describes, a regular file of a supported
  // method, created with `permissions` (less the umask). Workers take queued
  // entries once Release is called, so that a batch costs one wake-up.
  std::future<InflatedEntry> Submit(const CentralRecord& record, mode_t permissions);
  void Release();

 private:
  struct Job {
    CentralRecord record;
    mode_t permissions;
    std::promise<InflatedEntry> promise;
  };

  void Work();

  int archive_fd_;
  int folder_fd_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;  // guards the queue and `closing_` only
  std::condition_variable wake_;
  std::deque<Job> queue_;
  std::size_t released_ = 0;  // how many jobs at the front of the queue workers may take
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace bz
