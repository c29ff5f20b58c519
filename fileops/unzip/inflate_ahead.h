// Entries inflated ahead, on several threads, of the one thread that puts
// entries in place. Each entry is written into an anonymous file (O_TMPFILE)
// in its own target folder, so that it takes the folder's group and default
// ACL as a file made at its name would: nothing appears at any name until
// that thread links the file in at the entry's turn, so the order in which
// entries take effect, and where a failure leaves the disk, stay those of
// one thread. An entry whose folder is not there yet is inflated into memory
// instead, and that thread makes its file at its name.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/result.h"
#include "common/unique_fd.h"
#include "fileops/unzip/central_directory.h"
#include "fileops/unzip/copy_content.h"
#include "fileops/unzip/entry_content.h"
#include "fileops/unzip/extraction.h"
#include "fileops/unzip/unzip_schedule.h"

namespace bz {

struct InflatedEntry {
  // False when no anonymous file could be made (a file system without
  // O_TMPFILE, no descriptor left): the entry is then written in place.
  bool ahead = false;
  // Open for reading and writing; holds what the copy wrote.
  UniqueFd file;
  // Inflated into memory, not into `file`: the content read, every byte
  // read before a failure included.
  bool in_memory = false;
  std::vector<std::uint8_t> content;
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
  };

  // Starts `threads` workers reading the archive file `archive_fd`, which
  // stays the caller's and must outlive this. A copy ends between two
  // buffers once `stop` says so; `schedule` may be null. Each buffer written
  // is added to `written` where it is not null. The workers run at `priority`.
  InflateAhead(unsigned threads,
               int archive_fd,
               StopCheck stop,
               UnzipSchedule* schedule,
               ByteCount* written,
               WorkerPriority priority);
  // Stops the workers between two buffers and waits for them.
  ~InflateAhead();
  InflateAhead(const InflateAhead&) = delete;
  InflateAhead& operator=(const InflateAhead&) = delete;

  // Queues entry `index`, which `record` describes, a regular file of a
  // supported method, to be made in the folder `folder` with `permissions`
  // (less the umask), or inflated into memory where `folder` is null.
  // Workers take queued entries once Release is called, so that a batch
  // costs one lock and one wake-up.
  Ticket Submit(std::uint64_t index,
                const CentralRecord& record,
                mode_t permissions,
                std::shared_ptr<const UniqueFd> folder);
  // Also hands over files already linked in, for a worker to close: closing
  // costs the one thread that puts entries in place time it can spare least.
  void Release(std::vector<UniqueFd> linked);
  // The entry's content once inflated, by a worker or, when none has started
  // it, by this thread, which meanwhile inflates others nobody has started.
  // Only the submitting thread calls this. Where `waiting` is not empty, it
  // is called between the buffers this thread writes and every few tens of
  // milliseconds while it sleeps.
  InflatedEntry Wait(Ticket& ticket, const std::function<void()>& waiting);

 private:
  // Shared by the queue and the ticket; whoever first sets `taken` owns the work.
  struct Job {
    std::uint64_t index;
    CentralRecord record;
    mode_t permissions;
    // Handed over with the job; closed by whichever of the threads lets go
    // last. Null for a job inflated into memory.
    std::shared_ptr<const UniqueFd> folder;
    // Written by whichever thread took the job, before `done` is set.
    std::optional<InflatedEntry> result;
    std::atomic<bool> taken{false};
    std::atomic<bool> done{false};
  };

  void Work();
  // The oldest released job nobody has taken, now taken; null when none.
  // Called with `mutex_` held.
  std::shared_ptr<Job> TakeJob();
  void Run(Job& job,
           ContentBuffers& buffers,
           std::vector<std::uint8_t>& output,
           const StopCheck& stop);

  // Whether copies should end now: this is going away, or the caller's stop.
  bool Stopping() const;

  int archive_fd_;
  StopCheck caller_stop_;
  UnzipSchedule* schedule_;
  ByteCount* written_;
  WorkerPriority priority_;
  StopCheck stop_check_ = [this] { return Stopping(); };
  std::atomic<bool> stop_{false};
  std::mutex mutex_;  // guards the queue, `to_close_` and `closing_` only
  std::condition_variable wake_;
  // The submitter sleeping until a job is done; a worker that finishes one
  // takes `mutex_` only while it sleeps.
  std::condition_variable finished_;
  std::atomic<bool> awaiting_{false};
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
