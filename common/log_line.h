// The process logger: one whole line on standard error, stamped with the
// local date and time ("2026/12/15 04:21:38 text").
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace bz {

void LogLine(std::string_view text);

// The text of an operation's failure: "can't " + `what` + ": " + the
// reason, which is the system's own for a failed call ("Invalid cross-device
// link", without the call and path, which `what` names better) and the text
// of any other error.
std::string FailureText(std::string_view what, const Error& error);

// Writes the failure's text as a line.
void LogFailure(std::string_view what, const Error& error);

// Writes the line, then ends the process at once with status 1.
[[noreturn]] void LogFatal(std::string_view text);

}  // namespace bz
