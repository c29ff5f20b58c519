// The window's stop flag: set once, when the window has gone, so that a
// running operation ends at its next safe point instead of running on for a
// page that is no longer there.
//
// An operation that runs long checks `StopRequested()` (common/window.h)
// between steps that each leave nothing half done (extraction between
// entries) and, when it is set, ends the way a failure at that point would.
// A command the operation waits for whose window would outlive the program
// (the folder chooser) is registered for its run, and is ended with SIGTERM
// when the flag is set.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace bz {

class StopFlag {
 public:
  bool IsSet() const { return set_.load(std::memory_order_acquire); }

  // Sets the flag and ends every registered command. Any thread.
  void Set();

  // Registers a started command, ended at once if the flag is already set.
  void EndOnStop(pid_t pid);
  // Unregisters it; called before the command is reaped, so that a stop never
  // signals a process id that another process may have taken.
  void Forget(pid_t pid);

 private:
  std::atomic<bool> set_{false};
  std::mutex mutex_;
  std::vector<pid_t> commands_;
};

}  // namespace bz
