/*
 * Checks that the functions which replace invalid UTF-8 agree with one another. Expected texts are
 * built by hand or taken from ReplaceInvalidUtf8, and ReplacesTo must accept exactly those for the
 * same input.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

#include "common/script_literal.h"

namespace bz {
namespace {

// Every way of cutting a valid multi-byte sequence gives one U+FFFD per byte,
// whatever follows it.
TEST(Utf8, EachByteOfACutSequenceIsReplacedByItself) {
  const std::string sequences[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  for (const std::string& sequence : sequences) {
    // The cut runs from one byte to one short of the whole, so E2 82 AC is tried as E2 and as E2
    // 82, expecting one and two replacements.
    for (std::size_t cut = 1; cut < sequence.size(); ++cut) {
      for (const std::string tail : {"", "a", "\xC3\xA9"}) {
        std::string text = sequence.substr(0, cut) + tail;
        std::string expected;
        for (std::size_t i = 0; i < cut; ++i)
          expected += kReplacementCharacter;
        expected += tail;
        EXPECT_FALSE(IsValidUtf8(text));
        EXPECT_EQ(ReplaceInvalidUtf8(text), expected);
        std::string literal;
        AppendScriptLiteral(literal, text, Quote::kSingle);
        EXPECT_EQ(literal, expected);
        EXPECT_TRUE(ReplacesTo(text, expected));
      }
    }
  }
}

TEST(Utf8, ReplacesToTellsAnyOtherTextApart) {
  // The literal is split because a hex escape takes in every hex digit after it: "\xFFcd" would be
  // a single escape. The replaced text has one U+FFFD for FF and two for E2 82.
  const std::string text = std::string("ab\xFF") + "cd\xC3\xA9\xE2\x82" + "ef";
  const std::string replaced = ReplaceInvalidUtf8(text);
  EXPECT_TRUE(ReplacesTo(text, replaced));
  const std::string others[] = {text,
                                replaced + "x",
                                replaced.substr(0, replaced.size() - 1),
                                "ab\xEF\xBF\xBD"
                                "cd\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD"
                                "eg",
                                "abXcd\xC3\xA9??ef",
                                ""};
  for (const std::string& other : others)
    EXPECT_FALSE(ReplacesTo(text, other)) << other;
  // A cut sequence whose first bytes are those of U+FFFD.
  EXPECT_TRUE(ReplacesTo("a\xEF", "a\xEF\xBF\xBD"));
  // EF BF are two invalid bytes and need two replacements, although they also begin the bytes of a
  // single U+FFFD.
  EXPECT_TRUE(ReplacesTo("a\xEF\xBF", "a\xEF\xBF\xBD\xEF\xBF\xBD"));
  EXPECT_FALSE(ReplacesTo("a\xEF\xBF", "a\xEF\xBF\xBD"));
  EXPECT_TRUE(ReplacesTo("valid \xC3\xA9", "valid \xC3\xA9"));
  EXPECT_FALSE(ReplacesTo("valid \xC3\xA9", "valid e"));
}

}  // namespace
}  // namespace bz
