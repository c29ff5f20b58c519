#include <unistd.h>

#include <sys/resource.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>

#include "common/background_priority.h"

namespace bz {

namespace {

// A niceness step, not SCHED_IDLE: a busy neighbour process would starve an
// idle thread for as long as it runs, while ten steps below its neighbours
// a thread still takes about a tenth of a core against each of them. A step
// rather than a fixed value keeps it below a program that was started nice.
constexpr int kBackgroundStep = 10;
constexpr int kLeastPriority = 19;

}  // namespace

void LowerThisThreadPriority() {
  // On Linux a niceness belongs to the thread whose id is given.
  const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int current = ::getpriority(PRIO_PROCESS, thread);
  if (errno != 0)
    return;
  (void)::setpriority(PRIO_PROCESS, thread, std::min(current + kBackgroundStep, kLeastPriority));
}

}  // namespace bz
