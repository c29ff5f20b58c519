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
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/result.h"
#include "common/unique_fd.h"
#include "fileops/central_directory.h"
#include "fileops/entry_content.h"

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
  struct Job;

 public:
  // One queued entry, as its submitter holds it.
  class Ticket {
   public:
    // Takes the entry back when no worker has started it, so that the thread
    // waiting for it writes it itself rather than sleeping; then no worker
    // ever will. False once a worker has it.
    bool Withdraw();

   private:
    friend class InflateAhead;
    std::shared_ptr<Job> job_;
    std::future<InflatedEntry> future_;
  };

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
  // entries once Release is called, so that a batch costs one lock and one
  // wake-up.
  Ticket Submit(const CentralRecord& record, mode_t permissions);
  // Also hands over files already linked in, for a worker to close: closing
  // costs the one thread that puts entries in place time it can spare least.
  void Release(std::vector<UniqueFd> linked);
  // The entry's content once inflated, by a worker or, when none has started
  // it, by this thread, which meanwhile inflates others nobody has started.
  // Only the submitting thread calls this.
  InflatedEntry Wait(Ticket& ticket);

 private:
  // Shared by the queue and the ticket; whoever first sets `taken` owns the work.
  struct Job {
    CentralRecord record;
    mode_t permissions;
    std::promise<InflatedEntry> promise;
    std::atomic<bool> taken{false};
    std::atomic<bool> done{false};  // set once `promise` holds the result
  };

  void Work();
  // The oldest released job nobody has taken, now taken; null when none.
  // Called with `mutex_` held.
  std::shared_ptr<Job> TakeJob();
  void Run(Job& job, ContentBuffers& buffers, std::vector<std::uint8_t>& output);

  int archive_fd_;
  int folder_fd_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;  // guards the queue, `to_close_` and `closing_` only
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Job>> queue_;  // released to the workers
  std::vector<UniqueFd> to_close_;
  bool closing_ = false;
  // The submitting thread's alone: jobs not yet released, and its working
  // memory for the jobs it runs while waiting.
  std::vector<std::shared_ptr<Job>> submitted_;
  ContentBuffers own_buffers_;
  std::vector<std::uint8_t> own_output_ = std::vector<std::uint8_t>(ContentBuffers::kSize);
  std::vector<std::thread> threads_;
};

}  // namespace bz
