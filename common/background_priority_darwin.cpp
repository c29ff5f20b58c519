#include <pthread.h>

#include "common/background_priority.h"

namespace bz {

void LowerThisThreadPriority() {
  // The quality of service for work the user sees progress of but does not wait on.
  (void)pthread_set_qos_class_self_np(QOS_CLASS_UTILITY, 0);
}

}  // namespace bz
