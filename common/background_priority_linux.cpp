#include <unistd.h>

#include <sys/resource.h>

#include <cerrno>

#include "common/background_priority.h"

namespace bz {

namespace {

// Far enough below the default that a thread at it yields to the window's
// threads on a loaded machine, not so far that it starves behind every
// other program's background work.
constexpr int kBackgroundNiceness = 10;

}  // namespace

void LowerThisThreadPriority() {
  // Each thread has a niceness of its own, set through its thread id.
  const auto thread = static_cast<id_t>(gettid());
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, thread);
  if (errno == 0 && current < kBackgroundNiceness)
    (void)setpriority(PRIO_PROCESS, thread, kBackgroundNiceness);
}

}  // namespace bz
