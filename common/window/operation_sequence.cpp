/*
 * Runs posted tasks one by one on a thread that the first Post starts. Join drops waiting tasks,
 * lets the running one finish and makes later posts do nothing.
 */
#include "common/window/operation_sequence.h"

namespace bz {

void OperationSequence::Post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (joining_)
    return;
  tasks_.push_back(std::move(task));
  if (!thread_.joinable())
    thread_ = std::thread(&OperationSequence::RunTasks, this);
  wake_.notify_one();
}

void OperationSequence::Join() {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    joining_ = true;
    tasks_.clear();
    // Moved out to be joined unlocked, as RunTasks needs the mutex to see `joining_` and return.
    thread = std::move(thread_);
    wake_.notify_one();
  }
  if (thread.joinable())
    thread.join();
}

void OperationSequence::RunTasks() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return joining_ || !tasks_.empty(); });
      if (joining_)
        return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace bz
