#include "common/window/stop_flag.h"

#include <unistd.h>

#include <sys/eventfd.h>

#include <cstdint>

namespace bz {

StopFlag::StopFlag() : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void StopFlag::Set() {
  if (set_.exchange(true, std::memory_order_acq_rel))
    return;
  // Never read, so it stays readable for every later wait.
  if (wake_fd_.valid()) {
    const std::uint64_t one = 1;
    (void)!::write(wake_fd_.get(), &one, sizeof one);
  }
}

}  // namespace bz
