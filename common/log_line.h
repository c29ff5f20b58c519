// The process logger: one whole line on standard error, stamped with the
// local date and time ("2026/12/15 04:21:38 text").
#pragma once

#include <string_view>

namespace bz {

void LogLine(std::string_view text);

// Writes the line, then ends the process at once with status 1.
[[noreturn]] void LogFatal(std::string_view text);

}  // namespace bz
