// The window's stop flag: set once, when the window has gone, so that a
// running operation ends at its next safe point instead of running on for a
// page that is no longer there.
//
// An operation that runs long is given the flag (extraction, the folder
// chooser) and either checks it between steps or waits on its descriptor
// beside what it waits for; when it is set, the operation ends the way a
// failure at that point would. What happens to a command the operation
// started is the command runner's business (desktop/run_command.h).
#pragma once

#include <atomic>

#include "common/unique_fd.h"

namespace bz {

class StopFlag {
 public:
  StopFlag();

  bool IsSet() const { return set_.load(std::memory_order_acquire); }

  // Readable once the flag is set, and from then on, for a wait that should
  // end then; -1 when it could not be made.
  int wake_fd() const { return wake_fd_.get(); }

  // Sets the flag. Any thread.
  void Set();

 private:
  std::atomic<bool> set_{false};
  UniqueFd wake_fd_;
};

}  // namespace bz
