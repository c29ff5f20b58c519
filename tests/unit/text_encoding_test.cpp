// The byte-exact encoders: the record's JSON text rule and the script literal
// rule, with invalid UTF-8 cut every way.
#include <gtest/gtest.h>

#include "common/json_text.h"
#include "common/script_literal.h"
#include "common/utf8.h"

namespace bz {
namespace {

// Returns the escaped text alone, without quotes around it: an empty text gives an empty result.
std::string Json(std::string_view text) {
  std::string out;
  AppendJsonText(out, text);
  return out;
}

// `quote` tells which quote mark to escape; the marks around the literal are not added.
std::string Literal(std::string_view text, Quote quote) {
  std::string out;
  AppendScriptLiteral(out, text, quote);
  return out;
}

using namespace std::string_literals;

TEST(JsonText, EscapesExactlyTheNamedCharacters) {
  struct Case {
    std::string text;
    std::string json;
  } cases[] = {
      {"", ""},
      {"plain / text \x7F", "plain / text \x7F"},
      {"\"\\", "\\\"\\\\"},
      {"\n\r\t", "\\n\\r\\t"},
      {"\b\f\x01\x1F", "\\u0008\\u000c\\u0001\\u001f"},
      {"\0"s, "\\u0000"},
      {"<a & b>", "\\u003ca \\u0026 b\\u003e"},
      {"\xE2\x80\xA8|\xE2\x80\xA9", "\\u2028|\\u2029"},
      {"\xE2\x80\xA7", "\xE2\x80\xA7"},
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"h\xC3\xA9llo \xF0\x9F\x98\x80", "h\xC3\xA9llo \xF0\x9F\x98\x80"},
      {"\xFF", "\\ufffd"},
      {"a\x80z", "a\\ufffdz"},
      {"\xC0\xAF", "\\ufffd\\ufffd"},                        // over-long "/"
      {"\xED\xA0\x80", "\\ufffd\\ufffd\\ufffd"},             // an encoded surrogate
      {"\xF4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},  // above U+10FFFF
      {"\xE2\x82", "\\ufffd\\ufffd"},                        // cut off at the end
      {"\xE2\x82z", "\\ufffd\\ufffdz"},
      {"\xE2\x80<\xE2\x80\xA8", "\\ufffd\\ufffd\\u003c\\u2028"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Json(c.text), c.json) << "text: " << c.text;
}

TEST(JsonText, AgreesWithTheSlowPathOnLongMixedTexts) {
  // Long enough for the block scanner, with every stop at every alignment.
  std::string text;
  // Runs of 0 to 16 plain letters shift the characters that need escaping to ever new offsets
  // within a block.
  for (int i = 0; i < 64; ++i)
    text += std::string(static_cast<std::size_t>(i % 17), 'x') + "\"<\n\xE2\x80\xA8\xC3\xA9";
  // Spelled out from the same runs rather than produced by an encoder, so a mistake in the encoder
  // cannot hide in both.
  std::string expected;
  for (int i = 0; i < 64; ++i)
    expected +=
        std::string(static_cast<std::size_t>(i % 17), 'x') + "\\\"\\u003c\\n\\u2028\xC3\xA9";
  EXPECT_EQ(Json(text), expected);
  EXPECT_EQ(Json(text + "\xFF"), expected + "\\ufffd");
}

// Unlike the JSON rule, tabs, "<", ">" and "&" pass as they are, and an invalid byte becomes the
// three raw bytes of U+FFFD, not an escape.
TEST(ScriptLiteral, EscapesOnlyItsOwnQuote) {
  struct Case {
    std::string text;
    std::string single_quoted;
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

TEST(ScriptLiteral, StatementIsBuiltAroundTheLiteral) {
  // The quote marks belong to the pieces before and after the text, so the Quote passed must be
  // the one those pieces use.
  EXPECT_EQ(ScriptStatement("api.data.FileData = '", "it's", Quote::kSingle, "';"),
            "api.data.FileData = 'it\\'s';");
}

// Every way of cutting a valid multi-byte sequence gives one U+FFFD per byte,
// whatever follows it.
TEST(Utf8, EachByteOfACutSequenceIsReplacedByItself) {
  // Lengths of two, three and four bytes give 1 + 2 + 3 = 6 cuts, and with three tails 18 texts.
  const std::string sequences[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  for (const std::string& sequence : sequences) {
    // Starts at 1 and stops short of the full size, so the lead byte is always there and the
    // sequence is never whole.
    for (std::size_t cut = 1; cut < sequence.size(); ++cut) {
      // The tail must survive untouched, even when it starts a valid sequence itself. Two bytes of
      // \xE2\x82\xAC before "a" give two U+FFFD and then "a".
      for (const std::string tail : {"", "a", "\xC3\xA9"}) {
        std::string text = sequence.substr(0, cut) + tail;
        std::string expected;
        for (std::size_t i = 0; i < cut; ++i)
          expected += kReplacementCharacter;
        expected += tail;
        EXPECT_FALSE(IsValidUtf8(text));
        EXPECT_EQ(ReplaceInvalidUtf8(text), expected);
        // The same result serves here because none of the tails holds a character that a literal
        // escapes.
        EXPECT_EQ(Literal(text, Quote::kSingle), expected);
        EXPECT_TRUE(ReplacesTo(text, expected));
      }
    }
  }
}

TEST(Utf8, ReplacesToTellsAnyOtherTextApart) {
  // Joined from pieces because "c" and "e" are hex digits and would be drawn into the escape
  // before them. Its replaced form has one U+FFFD after "ab" and two before "ef".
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
  // The two stray bytes equal the start of U+FFFD's own encoding, so comparing raw bytes would
  // seem to match at first. They still count as two invalid bytes and need two replacements, which
  // is why a single one is refused next.
  EXPECT_TRUE(ReplacesTo("a\xEF\xBF", "a\xEF\xBF\xBD\xEF\xBF\xBD"));
  EXPECT_FALSE(ReplacesTo("a\xEF\xBF", "a\xEF\xBF\xBD"));
  EXPECT_TRUE(ReplacesTo("valid \xC3\xA9", "valid \xC3\xA9"));
  EXPECT_FALSE(ReplacesTo("valid \xC3\xA9", "valid e"));
}

}  // namespace
}  // namespace bz
