// Reports a worker posts for the UI thread, run on the test's thread instead,
// as the window's loop would run them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace bz::test {

class PostedReports {
 public:
  // What a worker's settings take as the way to post to the UI thread.
  std::function<void(std::function<void()>)> Post() {
    return [this](std::function<void()> report) {
      std::lock_guard lock(mutex_);
      queued_.push_back(std::move(report));
      changed_.notify_all();
    };
  }

  // Runs posted reports, in order, until `done` holds; false when no report
  // came before `deadline`.
  bool RunUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline) {
    while (!done()) {
      std::function<void()> next;
      {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_until(lock, deadline, [this] { return !queued_.empty(); }))
          return false;
        next = std::move(queued_.front());
        queued_.pop_front();
      }
      next();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queued_;
};

}  // namespace bz::test
