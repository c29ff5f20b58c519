// Dropping a large text off the UI thread. The UI thread's main loop also
// runs the engine's work, and giving hundreds of megabytes back to the system
// there holds the window still for tens of milliseconds.
#pragma once

#include <memory>
#include <string>

namespace bz::large_release {

// Seen with WebKitGTK 2.50 on Linux 6.1 (Debian 12), where the engine maps and
// unmaps memory on the UI thread all the time and waits for any unmapping in
// the process. Can go when large texts no longer pass through the UI process.
//
// Drops this owner of `text` on a worker thread.
void ReleaseElsewhere(std::shared_ptr<const std::string> text);

}  // namespace bz::large_release
