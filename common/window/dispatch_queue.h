// Functions handed to the UI thread from any thread, run there in the order
// handed over. Each window backend keeps one: the GTK backend drains it from
// an idle source of its main loop; backends without an event loop (the
// headless host, the tests' and benchmarks' windows) run it until idle.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace bz {

class DispatchQueue {
 public:
  // Any thread. True when the queue was empty, so the caller knows to wake
  // whoever drains it.
  bool Push(std::function<void()> function);

  // The next function, taken from the queue; empty when there is none.
  std::function<void()> TakeNext();
  bool Empty() const;

  // Runs queued functions in order on the calling thread; when the queue is
  // empty, returns if `idle()` holds and otherwise waits for the next push.
  // `idle` is checked under the queue's lock, so it must change only on the
  // calling thread (as a window's own state does) or before a push.
  void RunUntilIdle(const std::function<bool()>& idle);

 private:
  mutable std::mutex mutex_;
  std::condition_variable pushed_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace bz
