// Starting the program again in a process of its own: the file now at the
// path the running one was started from, with the same arguments.
#pragma once

#include <string>

#include "common/result.h"

namespace bz {

// Gives up the application's name on the session bus first, so that the new
// process becomes the session's instance instead of handing over to this one,
// which is then to end.
ErrorOr<void> StartProgramAgain(const std::string& path);

}  // namespace bz
