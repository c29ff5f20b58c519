// Work that the window must not wait for (hashing, removing, unpacking) runs
// on threads below the UI thread's priority, so that on a busy machine the
// scheduler gives the window its turn first.
#pragma once

namespace bz {

// Lowers the calling thread's priority to the niceness of background work.
// On Linux each thread has a niceness of its own; a failure leaves it as it
// was, since the work is the same either way.
void LowerThisThreadPriority();

}  // namespace bz
