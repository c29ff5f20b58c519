/*
 * Builds script statements around a text. Each quote kind has its own table of escapes, made at
 * compile time, and the escaper writes the text through the table chosen.
 */
#include "common/script_literal.h"

#include "common/escape/text_escaper.h"
#include "common/utf8.h"

namespace bz {

namespace {

constexpr EscapeRules MakeLiteralRules(Quote quote) {
  EscapeRules rules;
  rules.ascii['\\'] = "\\\\";
  rules.ascii['\n'] = "\\n";
  rules.ascii['\r'] = "\\r";
  // The short form "\0" would change meaning before a digit: a NUL followed by "1" would read as
  // the octal escape "\01".
  rules.ascii['\0'] = "\\u0000";
  // Only the quote that would end the literal needs escaping; the other kind passes through.
  rules.ascii[static_cast<unsigned char>(quote)] = quote == Quote::kSingle ? "\\'" : "\\\"";
  rules.invalid_byte = kReplacementCharacter;
  return rules;
}

constexpr EscapeRules kSingleQuoteRules = MakeLiteralRules(Quote::kSingle);
constexpr EscapeRules kDoubleQuoteRules = MakeLiteralRules(Quote::kDouble);

}  // namespace

const EscapeRules& ScriptLiteralRules(Quote quote) {
  return quote == Quote::kSingle ? kSingleQuoteRules : kDoubleQuoteRules;
}

void AppendScriptLiteral(std::string& out, std::string_view text, Quote quote) {
  AppendEscaped(out, text, ScriptLiteralRules(quote));
}

std::string ScriptStatement(std::string_view before,
                            std::string_view text,
                            Quote quote,
                            std::string_view after) {
  std::string statement(before);
  AppendEscaped(statement, text, ScriptLiteralRules(quote), after.size());
  statement.append(after);
  return statement;
}

}  // namespace bz
