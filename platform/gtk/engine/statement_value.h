// The engine sends the value of every evaluated statement back to this
// process and makes it a script value here, even when nobody asks for it:
// for an assignment of a file of 64 MB that costs the UI thread about 0.4 s
// more. Ending each statement with kNoValue makes its value undefined; what
// the page runs and sees is the same. Statements carry spare capacity for it,
// so appending copies nothing large.
#pragma once

#include <string_view>

namespace bz::webkit_statement_value {

// Seen on WebKitGTK 2.50 (webkit2gtk-4.1, Debian 12). Can go when the engine
// leaves the value in the page's process for a call that asks for no result,
// or when the window no longer evaluates large statements.
inline constexpr std::string_view kNoValue = "\n;void 0";

}  // namespace bz::webkit_statement_value
