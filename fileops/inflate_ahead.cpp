/*
 * Worker threads inflate archive entries into unnamed files and hand each result back through a
 * future. Submit only queues a job; workers may take it after Release, oldest first. The queue,
 * the released count and the closing flag are shared under one mutex, while inflating runs outside
 * it.
 */
#include "fileops/inflate_ahead.h"

#include <fcntl.h>

#include "common/syscall.h"
#include "fileops/copy_content.h"
#include "fileops/entry_content.h"

namespace bz {

namespace {

InflatedEntry Inflate(int archive_fd,
                      int folder_fd,
                      const CentralRecord& record,
                      mode_t permissions,
                      ContentBuffers& buffers,
                      std::vector<std::uint8_t>& output,
                      const std::atomic<bool>& stop) {
  InflatedEntry inflated;
  // Mode and umask apply as when the file is created at its name.
  auto file = sys::OpenAt(folder_fd, ".", O_TMPFILE | O_RDWR, permissions);
  if (file.is_error())
    return inflated;
  // From here on, failures travel in the result, beside the file made for the entry.
  inflated.ahead = true;
  inflated.file = file.release_value();
  auto content = EntryContent::OpenAt(archive_fd, record, buffers);
  if (content.is_error()) {
    inflated.open_failure = content.error();
    return inflated;
  }
  inflated.copied = CopyContent(*content, inflated.file.get(), output, &stop);
  return inflated;
}

}  // namespace

InflateAhead::InflateAhead(unsigned threads, int archive_fd, int folder_fd)
    : archive_fd_(archive_fd), folder_fd_(folder_fd) {
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i)
    threads_.emplace_back([this] { Work(); });
}

InflateAhead::~InflateAhead() {
  // Set before joining, so a copy under way ends between two buffers instead of running to its
  // end.
  stop_.store(true, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_)
    thread.join();
}

std::future<InflatedEntry> InflateAhead::Submit(const CentralRecord& record, mode_t permissions) {
  Job job{record, permissions, {}};
  std::future<InflatedEntry> future = job.promise.get_future();
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(job));
  return future;
}

void InflateAhead::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The released jobs are the queue's front. With three queued, Release sets 3; one taken leaves
    // 2, two more submitted make the queue 4, and the next Release sets 4.
    if (released_ == queue_.size())
      return;
    released_ = queue_.size();
  }
  wake_.notify_all();
}

void InflateAhead::Work() {
  // Each worker's own working memory, the same whatever an entry's size.
  ContentBuffers buffers;
  std::vector<std::uint8_t> output(ContentBuffers::kSize);
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return closing_ || released_ > 0; });
      // Checked before the queue, so closing drops jobs not yet started; their futures then report
      // a broken promise.
      if (closing_)
        return;
      job = std::move(queue_.front());
      queue_.pop_front();
      --released_;
    }
    job.promise.set_value(
        Inflate(archive_fd_, folder_fd_, job.record, job.permissions, buffers, output, stop_));
  }
}

}  // namespace bz
