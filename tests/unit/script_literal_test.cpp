// The script literal rule, byte for byte, with invalid UTF-8 cut every way.
#include "common/script_literal.h"

#include <gtest/gtest.h>

namespace bz {
namespace {

using namespace std::string_literals;

// Starts from an empty string, so the result is just what was appended: the escaped text without
// quotes around it.
std::string Literal(std::string_view text, Quote quote) {
  std::string out;
  AppendScriptLiteral(out, text, quote);
  return out;
}

TEST(ScriptLiteral, EscapesOnlyItsOwnQuote) {
  struct Case {
    std::string text;
    std::string single_quoted;
    // Only the matching quote gains a backslash; backslashes, line breaks, NUL and U+2028 or
    // U+2029 are escaped the same in both forms, while a tab stays raw.
    std::string double_quoted;
  } cases[] = {
      {"it's", "it\\'s", "it's"},
      {"say \"hi\"", "say \"hi\"", "say \\\"hi\\\""},
      {"a\nb\rc", "a\\nb\\rc", "a\\nb\\rc"},
      {"tab\there <&>", "tab\there <&>", "tab\there <&>"},
      {"back\\slash", "back\\\\slash", "back\\\\slash"},
      {"nul\0end"s, "nul\\u0000end", "nul\\u0000end"},
      {"\xE2\x80\xA8\xE2\x80\xA9", "\\u2028\\u2029", "\\u2028\\u2029"},
      {"\xFF", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"\xC3", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"\xF0\x9F\x98", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Literal(c.text, Quote::kSingle), c.single_quoted) << "text: " << c.text;
    EXPECT_EQ(Literal(c.text, Quote::kDouble), c.double_quoted) << "text: " << c.text;
  }
}

// The text before and after is copied as it is and brings the quotes itself, so they must match
// the Quote passed.
TEST(ScriptLiteral, StatementIsBuiltAroundTheLiteral) {
  EXPECT_EQ(ScriptStatement("api.data.FileData = '", "it's", Quote::kSingle, "';"),
            "api.data.FileData = 'it\\'s';");
}

}  // namespace
}  // namespace bz
