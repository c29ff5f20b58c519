/*
 * Tries to drop CAP_SYS_NICE and to lower RLIMIT_RTPRIO to 0; both are tried before either result
 * is read, so one refusal does not skip the other.
 */
#include "platform/gtk/engine/ordinary_scheduling.h"

#include <unistd.h>

#include <linux/capability.h>
#include <sys/resource.h>

#include "common/syscall.h"

namespace bz {

void KeepThreadsOrdinary() {
  for (ErrorOr<void> step :
       {sys::DropCapability(CAP_SYS_NICE), sys::LowerResourceLimit(RLIMIT_RTPRIO, 0)}) {
    if (step.is_error())
      (void)sys::WriteAll(STDERR_FILENO, "brenikzarp: the engine's threads may run real-time: " +
                                             step.error().Text() + "\n");
  }
}

}  // namespace bz
