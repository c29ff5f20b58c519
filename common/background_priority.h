// Work that should yield to the rest of the program: a thread that unpacks,
// hashes or removes in bulk lowers its own priority, so that the threads
// serving the window win the cores whenever they want them, while the work
// still goes on at full speed on cores nobody else wants.
#pragma once

namespace bz {

// Lowers the calling thread, and only it, to background priority for the
// rest of its life: an unprivileged thread cannot raise itself again, so
// call it only on a thread made for such work. A failure is passed over:
// the work then runs at ordinary priority, as it would anyway.
void LowerThisThreadPriority();

}  // namespace bz
