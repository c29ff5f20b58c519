// The engine asks the kernel for real-time scheduling for its message threads,
// in this process and in the processes it starts, wherever the process may have
// it: as root, with CAP_SYS_NICE, or with a real-time priority limit. Such a
// thread that stays busy, as it does while a large text crosses to the page,
// holds a core for a tenth of a second and more, and the window's replies to
// the window manager wait behind it.
#pragma once

namespace bz {

// Gives up, before the engine starts, what would let it make a thread
// real-time: CAP_SYS_NICE and the real-time priority limit, for this process
// and every one it starts. What the process does not hold is left as it is;
// a step the system refuses is said in one line on standard error, and the
// program runs on.
void KeepThreadsOrdinary();

}  // namespace bz
