/*
 * A locked queue of functions that any thread fills and the draining thread empties, running each
 * with the lock released.
 */
#include "common/window/dispatch_queue.h"

#include <utility>

namespace bz {

bool DispatchQueue::Push(std::function<void()> function) {
  std::lock_guard lock(mutex_);
  // Read before the push, so only the push that ends an empty spell returns true.
  const bool was_empty = queue_.empty();
  queue_.push_back(std::move(function));
  pushed_.notify_one();
  return was_empty;
}

std::function<void()> DispatchQueue::TakeNext() {
  std::lock_guard lock(mutex_);
  if (queue_.empty())
    return {};
  std::function<void()> next = std::move(queue_.front());
  queue_.pop_front();
  return next;
}

bool DispatchQueue::Empty() const {
  std::lock_guard lock(mutex_);
  return queue_.empty();
}

void DispatchQueue::RunUntilIdle(const std::function<bool()>& idle) {
  for (;;) {
    std::function<void()> next;
    {
      std::unique_lock lock(mutex_);
      pushed_.wait(lock, [&] { return !queue_.empty() || idle(); });
      // Idleness counts only once the queue is empty; functions still queued run first.
      if (queue_.empty())
        return;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs unlocked, so the function may itself call Push.
    next();
  }
}

}  // namespace bz
