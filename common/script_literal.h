// A text written between the quote characters of a script statement, so that
// the page evaluates it back to the same text (invalid UTF-8 bytes as U+FFFD).
#pragma once

#include <string>
#include <string_view>

#include "common/escape/text_escaper.h"

namespace bz {

enum class Quote : char { kSingle = '\'', kDouble = '"' };

// Appends the literal's inside (without the quotes) to `out`.
void AppendScriptLiteral(std::string& out, std::string_view text, Quote quote);

// `before` + the literal of `text` + `after`, built in one buffer of its final size.
std::string ScriptStatement(std::string_view before,
                            std::string_view text,
                            Quote quote,
                            std::string_view after);

// The escaping rules themselves, for measuring each build of the engine.
const EscapeRules& ScriptLiteralRules(Quote quote);

}  // namespace bz
