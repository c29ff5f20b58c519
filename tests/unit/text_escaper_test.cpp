// The escaping engine under rules that leave most bytes unset, as the script
// literal's rules do: an unset rule is an empty view with no data behind it.
#include "common/text_escaper.h"

#include <gtest/gtest.h>

namespace bz {
namespace {

TEST(TextEscaper, RulesWithUnsetEntriesLeaveThoseBytesAlone) {
  EscapeRules rules;  // every entry unset, the invalid byte's too
  rules.ascii['"'] = "\\\"";
  struct Case {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"say \"hi\"\n", "say \\\"hi\\\"\n"},
      {"\xE2\x80\xA8 \xC3\xA9", "\\u2028 \xC3\xA9"},
  };
  for (const Case& c : cases) {
    std::string out = "<";
    AppendEscaped(out, c.text, rules);
    EXPECT_EQ(out, "<" + c.escaped) << "text: " << c.text;
  }
}

}  // namespace
}  // namespace bz
