#include "common/window/stop_flag.h"

#include <signal.h>
#include <unistd.h>

#include <sys/eventfd.h>

#include <algorithm>
#include <cstdint>

namespace bz {

StopFlag::StopFlag() : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void StopFlag::Set() {
  std::lock_guard lock(mutex_);
  set_.store(true, std::memory_order_release);
  if (wake_fd_.valid()) {
    const std::uint64_t one = 1;
    (void)!::write(wake_fd_.get(), &one, sizeof one);
  }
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
