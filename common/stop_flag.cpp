/*
 * Ends registered commands on stop. One mutex orders Set and EndOnStop, so a command is either in
 * the list Set walks or finds the flag set on registering.
 */
#include "common/stop_flag.h"

#include <signal.h>

#include <algorithm>

namespace bz {

void StopFlag::Set() {
  std::lock_guard lock(mutex_);
  set_.store(true, std::memory_order_release);
  for (pid_t pid : commands_)
    ::kill(pid, SIGTERM);
}

void StopFlag::EndOnStop(pid_t pid) {
  std::lock_guard lock(mutex_);
  commands_.push_back(pid);
  if (set_.load(std::memory_order_relaxed))
    ::kill(pid, SIGTERM);
}

void StopFlag::Forget(pid_t pid) {
  std::lock_guard lock(mutex_);
  commands_.erase(std::remove(commands_.begin(), commands_.end(), pid), commands_.end());
}

}  // namespace bz
