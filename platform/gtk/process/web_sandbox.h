// The page's process in WebKit's sandbox (bubblewrap and seccomp, namespaces
// of its own, no view of the home or the data folder), so that a page that
// takes over its process still cannot read or write the user's files.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace bz {

// Turns the sandbox on for `context`'s page processes, before the first one
// starts. Where the system cannot give it (no bubblewrap, or no user
// namespaces for this user), says so in one line on standard error and
// leaves the processes as they are: the engine would otherwise fail to start
// any page at all.
void SandboxPageProcesses(WebKitWebContext* context);

}  // namespace bz
