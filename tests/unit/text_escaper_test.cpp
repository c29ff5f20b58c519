// The escaping engine against a plain character-at-a-time encoder, for each
// build of it the processor can run: random texts whose escapes, separators
// and invalid bytes fall at every place of the blocks and chunks it works in.
#include "common/escape/text_escaper.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/json_text.h"
#include "common/script_literal.h"
#include "common/utf8.h"

namespace bz {
namespace {

// Serves as the reference result: it handles one character per round, so it has no block or chunk
// edges to get wrong. Bytes below 0x80 go through the table, and longer characters are measured by
// Utf8SequenceLength and copied whole.
std::string PlainEscape(std::string_view text, const EscapeRules& rules) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      // An empty entry means the byte stands for itself, so a rule set cannot ask for a byte to be
      // dropped.
      if (rules.ascii[byte].empty())
        out += text[pos];
      else
        out += rules.ascii[byte];
      pos += 1;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(text, pos);
    // Only one byte is skipped, so the rest of a broken sequence is judged afresh: "\xE2\x80"
    // before an 'x' gives two replacements, then the 'x'.
    if (length == 0) {
      out += rules.invalid_byte;
      pos += 1;
      continue;
    }
    const std::string_view character = text.substr(pos, length);
    // The two separators are escaped whatever the rule set says, since the ASCII table has no
    // place for them.
    if (character == "\xE2\x80\xA8")
      out += "\\u2028";
    else if (character == "\xE2\x80\xA9")
      out += "\\u2029";
    else
      out += character;
    pos += length;
  }
  return out;
}

// Rules of shapes the program's own do not have: a replacement as long as
// the byte, a backslash escape naming another character, a long one.
EscapeRules OddRules() {
  EscapeRules rules;
  // The control bytes below 0x10 stay unset, so "\n" and "\x01" pass through while "\x1F" grows to
  // two characters.
  for (std::size_t b = 0x10; b < 0x20; ++b)
    rules.ascii[b] = "\\x";
  // The output can be as long as the input and still differ, so equal lengths do not prove that
  // nothing was escaped.
  rules.ascii['a'] = "b";
  rules.ascii['/'] = "\\/";
  rules.ascii[0x7F] = "<DEL>";
  rules.invalid_byte = "?";
  return rules;
}

// Texts of pieces that each make the engine do something different.
std::string RandomText(std::mt19937& random, bool with_invalid) {
  // "\xE2\x80\xA7" differs from the separators only in its last byte and "\xE2\x82\xAC" shares
  // just their first, which catches a match on a prefix. The NUL is built by count because a plain
  // literal would end at it and give an empty piece.
  static const std::vector<std::string> pieces = {"\xE2\x80\xA8",
                                                  "\xE2\x80\xA9",
                                                  "\xE2\x80\xA7",
                                                  "\xE2\x82\xAC",
                                                  "\xC3\xA9",
                                                  "\xF0\x9F\x98\x80",
                                                  "\xEF\xBF\xBD",
                                                  "\"",
                                                  "\\",
                                                  "'",
                                                  "\n",
                                                  "<",
                                                  "&",
                                                  "/",
                                                  "a",
                                                  "\x7F",
                                                  std::string(1, '\0'),
                                                  "\x01",
                                                  "\x1F"};
  // These are a lone continuation byte, a byte UTF-8 never uses, cut-off sequences, a surrogate,
  // an overlong form and a value past U+10FFFF. A following piece may complete a cut-off one,
  // which is harmless because PlainEscape judges the finished text.
  static const std::vector<std::string> invalid = {
      "\x80", "\xFF", "\xE2\x80", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80", "\xC3"};
  std::string text;
  // The last piece may overshoot this size, as a run of 'x' can add up to 199 bytes. A size of 0
  // gives the empty text.
  const std::size_t size = random() % 700;
  while (text.size() < size) {
    const unsigned kind = random() % 10;
    if (kind < 4)
      text.append(random() % 4 == 0 ? random() % 200 : random() % 40, 'x');
    else if (kind < 5)
      text += static_cast<char>(random() % 128);
    else if (kind < 9 || !with_invalid)
      text += pieces[random() % pieces.size()];
    else
      text += invalid[random() % invalid.size()];
  }
  return text;
}

TEST(TextEscaper, EveryEngineAgreesWithAPlainEncoder) {
  const struct {
    const char* name;
    EscapeRules rules;
  } rule_sets[] = {{"JSON text", JsonTextRules()},
                   {"single-quote literal", ScriptLiteralRules(Quote::kSingle)},
                   {"double-quote literal", ScriptLiteralRules(Quote::kDouble)},
                   {"odd", OddRules()}};
  for (const EscapeEngine engine :
       {EscapeEngine::kBaseline, EscapeEngine::kAvx2, EscapeEngine::kAvx512}) {
    if (!HasEscapeEngine(engine))
      continue;
    // The generator starts from the same seed for each engine, so text number i in a failure
    // message names the same text for all of them.
    std::mt19937 random(7);
    for (int i = 0; i < 3000; ++i) {
      const std::string text = RandomText(random, i % 2 == 1);
      for (const auto& [name, rules] : rule_sets) {
        // The text already in the string shows that the engine appends and leaves what stood there
        // before.
        std::string out = "<";
        AppendEscapedWith(engine, out, text, rules);
        ASSERT_EQ(out, "<" + PlainEscape(text, rules))
            << "engine " << static_cast<int>(engine) << ", rules " << name << ", text " << i;
      }
    }
  }
}

// AppendEscaped is called here without naming an engine. The last case expects the separator to be
// escaped although no rule mentions it.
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
