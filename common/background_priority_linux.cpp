#include <unistd.h>

#include <sys/resource.h>
#include <sys/syscall.h>

#include "common/background_priority.h"

namespace bz {

namespace {

// A niceness, not SCHED_IDLE: a busy neighbour process would starve an idle
// thread for as long as it runs, while at this niceness the thread still
// takes about a tenth of a core against each of them.
constexpr int kBackgroundNice = 10;

}  // namespace

void LowerThisThreadPriority() {
  // On Linux a niceness belongs to the thread whose id is given.
  const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
  const int current = ::getpriority(PRIO_PROCESS, thread);
  if (current < kBackgroundNice)
    (void)::setpriority(PRIO_PROCESS, thread, kBackgroundNice);
}

}  // namespace bz
