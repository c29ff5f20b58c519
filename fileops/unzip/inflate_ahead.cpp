#include "fileops/unzip/inflate_ahead.h"

#include <fcntl.h>

#include <chrono>
#include <utility>

#include "common/background_priority.h"
#include "common/syscall.h"
#include "fileops/unzip/copy_content.h"
#include "fileops/unzip/entry_content.h"

namespace bz {

namespace {

// How often a sleeping submitter wakes to call its `waiting`.
constexpr auto kWakeWhileWaiting = std::chrono::milliseconds(25);

InflatedEntry Inflate(int archive_fd,
                      int folder_fd,
                      const CentralRecord& record,
                      mode_t permissions,
                      ContentBuffers& buffers,
                      std::vector<std::uint8_t>& output,
                      const StopCheck& stop,
                      ByteCount* written) {
  InflatedEntry inflated;
  // Mode and umask apply as when the file is created at its name.
  auto file = sys::OpenAt(folder_fd, ".", O_TMPFILE | O_RDWR, permissions);
  if (file.is_error())
    return inflated;
  inflated.ahead = true;
  inflated.file = file.release_value();
  auto content = EntryContent::OpenAt(archive_fd, record, buffers);
  if (content.is_error()) {
    inflated.open_failure = content.error();
    return inflated;
  }
  inflated.copied = CopyContent(*content, inflated.file.get(), output, stop, written);
  return inflated;
}

InflatedEntry InflateIntoMemory(int archive_fd,
                                const CentralRecord& record,
                                ContentBuffers& buffers,
                                const StopCheck& stop) {
  InflatedEntry inflated;
  inflated.ahead = true;
  inflated.in_memory = true;
  auto content = EntryContent::OpenAt(archive_fd, record, buffers);
  if (content.is_error()) {
    inflated.open_failure = content.error();
    return inflated;
  }
  inflated.copied =
      ReadContent(*content, inflated.content, record.size, ContentBuffers::kSize, stop);
  return inflated;
}

}  // namespace

InflateAhead::InflateAhead(unsigned threads,
                           int archive_fd,
                           StopCheck stop,
                           UnzipSchedule* schedule,
                           ByteCount* written,
                           WorkerPriority priority)
    : archive_fd_(archive_fd),
      caller_stop_(std::move(stop)),
      schedule_(schedule),
      written_(written),
      priority_(priority) {
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i)
    threads_.emplace_back([this] { Work(); });
}

InflateAhead::~InflateAhead() {
  stop_.store(true, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_)
    thread.join();
}

bool InflateAhead::Stopping() const {
  return stop_.load(std::memory_order_relaxed) || (caller_stop_ && caller_stop_());
}

InflateAhead::Ticket InflateAhead::Submit(std::uint64_t index,
                                          const CentralRecord& record,
                                          mode_t permissions,
                                          std::shared_ptr<const UniqueFd> folder) {
  Ticket ticket;
  ticket.job_ = std::make_shared<Job>();
  ticket.job_->index = index;
  ticket.job_->record = record;
  ticket.job_->permissions = permissions;
  ticket.job_->folder = std::move(folder);
  submitted_.push_back(ticket.job_);
  return ticket;
}

bool InflateAhead::Ticket::Withdraw() {
  return !job_->taken.exchange(true, std::memory_order_acq_rel);
}

void InflateAhead::Release(std::vector<UniqueFd> linked) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (UniqueFd& file : linked)
      to_close_.push_back(std::move(file));
    if (submitted_.empty())
      return;
    for (std::shared_ptr<Job>& job : submitted_)
      queue_.push_back(std::move(job));
    submitted_.clear();
  }
  wake_.notify_all();
}

InflatedEntry InflateAhead::Wait(Ticket& ticket, const std::function<void()>& waiting) {
  const StopCheck own_check = !waiting ? stop_check_ : [&] {
    waiting();
    return Stopping();
  };
  // Rather than sleep while a worker inflates the awaited entry, this thread
  // inflates the next ones nobody has started, as a worker would. (Spinning
  // instead, even for small entries, cost more time than it saved.)
  while (!ticket.job_->done.load(std::memory_order_acquire)) {
    std::shared_ptr<Job> job;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job = TakeJob();
    }
    if (!job)
      break;
    Run(*job, own_buffers_, own_output_, own_check);
  }
  Job& awaited = *ticket.job_;
  if (!awaited.done.load(std::memory_order_acquire)) {
    // Told before `done` is looked at again, so that a worker that sets it
    // meanwhile sees someone waits and wakes it.
    awaiting_.store(true, std::memory_order_seq_cst);
    std::unique_lock<std::mutex> lock(mutex_);
    while (!awaited.done.load(std::memory_order_seq_cst)) {
      if (!waiting) {
        finished_.wait(lock);
        continue;
      }
      finished_.wait_for(lock, kWakeWhileWaiting);
      lock.unlock();
      waiting();
      lock.lock();
    }
    awaiting_.store(false, std::memory_order_relaxed);
  }
  // The result is the job's own, published by `done`: a promise per job
  // cost a system call each, for the once-only setting of its value.
  InflatedEntry result = std::move(*awaited.result);
  awaited.result.reset();
  return result;
}

std::shared_ptr<InflateAhead::Job> InflateAhead::TakeJob() {
  while (!queue_.empty()) {
    std::shared_ptr<Job> job = std::move(queue_.front());
    queue_.pop_front();
    // A withdrawn entry is its submitter's to write.
    if (!job->taken.exchange(true, std::memory_order_acq_rel))
      return job;
  }
  return nullptr;
}

void InflateAhead::Run(Job& job,
                       ContentBuffers& buffers,
                       std::vector<std::uint8_t>& output,
                       const StopCheck& stop) {
  if (job.folder) {
    job.result = Inflate(archive_fd_, job.folder->get(), job.record, job.permissions, buffers,
                         output, stop, written_);
  } else {
    // Its bytes count as written once the placing thread writes them.
    job.result = InflateIntoMemory(archive_fd_, job.record, buffers, stop);
  }
  job.done.store(true, std::memory_order_seq_cst);
  if (awaiting_.load(std::memory_order_seq_cst)) {
    // Taken and let go, so that the submitter is either asleep or yet to
    // look at `done` again.
    { std::lock_guard<std::mutex> lock(mutex_); }
    finished_.notify_all();
  }
  if (schedule_ != nullptr)
    schedule_->At(UnzipSchedule::Point::kInflated, job.index);
}

void InflateAhead::Work() {
  if (priority_ == WorkerPriority::kBackground)
    LowerThisThreadPriority();
  // Each worker's own working memory, the same whatever an entry's size.
  ContentBuffers buffers;
  std::vector<std::uint8_t> output(ContentBuffers::kSize);
  std::vector<UniqueFd> linked;
  for (;;) {
    if (schedule_ != nullptr)
      schedule_->At(UnzipSchedule::Point::kWorkerReady, 0);
    std::shared_ptr<Job> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] {
        job = TakeJob();
        return closing_ || job != nullptr;
      });
      if (closing_)
        return;
      linked.swap(to_close_);
    }
    linked.clear();
    Run(*job, buffers, output, stop_check_);
  }
}

}  // namespace bz
