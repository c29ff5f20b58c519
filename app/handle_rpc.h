// The shell's own page-message handler: the init exchange.
#pragma once

#include <string>

#include "common/window/window.h"

namespace bz {

// Acts only on a message that is exactly "init": it schedules, for a later
// turn of the event loop, the installation of the page's object over the one
// record and then a call of the page's init().
void handleRPC(Window& window, const std::string& message);

}  // namespace bz
