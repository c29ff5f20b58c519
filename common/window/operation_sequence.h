// The operation sequence: one thread of its own that runs tasks one after
// another, in the order they were posted, away from the UI thread. Tasks are
// handed over whole; the sequence shares nothing else with its poster.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace bz {

class OperationSequence {
 public:
  OperationSequence() = default;
  ~OperationSequence() { Join(); }
  OperationSequence(const OperationSequence&) = delete;
  OperationSequence& operator=(const OperationSequence&) = delete;

  // Runs `task` after those posted before it. The thread starts with the
  // first task.
  void Post(std::function<void()> task);

  // Drops the tasks not yet started, waits for the running one to return and
  // ends the thread. Tasks posted later are dropped.
  void Join();

 private:
  void RunTasks();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool joining_ = false;
  std::thread thread_;
};

}  // namespace bz
