// A text written as the inside of a JSON string: quotes, backslashes and
// control bytes escaped, "<", ">" and "&" as \u escapes so the text is safe
// inside an HTML script, U+2028 and U+2029 escaped, invalid bytes as \ufffd.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/escape/text_escaper.h"

namespace bz {

// Appends the escaped text, without the surrounding quotes.
void AppendJsonText(std::string& out, std::string_view text, std::size_t reserve_after = 0);

// For writers that size their buffer first: plan each text, then append it.
EscapePlan PlanJsonText(std::string_view text);
void AppendPlannedJsonText(std::string& out, std::string_view text, const EscapePlan& plan);

// The escaping rules themselves, for measuring each build of the engine.
const EscapeRules& JsonTextRules();

}  // namespace bz
