// The window's stop flag: set once, when the window has gone, so that a
// running operation ends at its next safe point instead of running on for a
// page that is no longer there.
//
// An operation that runs long is given the flag (extraction, the folder
// chooser), checks it between steps and, when it is set, ends the way a
// failure at that point would.
// A command the operation waits for whose window would outlive the program
// (the folder chooser) is registered for its run, and is ended with SIGTERM
// when the flag is set; one that should outlive it (the open command) is no
// longer waited for.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "common/unique_fd.h"

namespace bz {

class StopFlag {
 public:
  StopFlag();

  bool IsSet() const { return set_.load(std::memory_order_acquire); }

  // Readable once the flag is set, for a wait that should end then (one for a
  // command left to run on); -1 when it could not be made.
  int wake_fd() const { return wake_fd_.get(); }

  // Sets the flag and ends every registered command. Any thread.
  void Set();

  // Registers a started command, ended at once if the flag is already set.
  void EndOnStop(pid_t pid);
  // Unregisters it; called before the command is reaped, so that a stop never
  // signals a process id that another process may have taken.
  void Forget(pid_t pid);

 private:
  std::atomic<bool> set_{false};
  UniqueFd wake_fd_;
  std::mutex mutex_;
  std::vector<pid_t> commands_;
};

}  // namespace bz
