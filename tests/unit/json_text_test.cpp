// The record's JSON text rule, byte for byte, with invalid UTF-8 cut every way.
#include "common/json_text.h"

#include <gtest/gtest.h>

namespace bz {
namespace {

using namespace std::string_literals;

std::string Json(std::string_view text) {
  std::string out;
  AppendJsonText(out, text);
  return out;
}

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
  for (int i = 0; i < 64; ++i)
    text += std::string(static_cast<std::size_t>(i % 17), 'x') + "\"<\n\xE2\x80\xA8\xC3\xA9";
  std::string expected;
  for (int i = 0; i < 64; ++i)
    expected +=
        std::string(static_cast<std::size_t>(i % 17), 'x') + "\\\"\\u003c\\n\\u2028\xC3\xA9";
  EXPECT_EQ(Json(text), expected);
  EXPECT_EQ(Json(text + "\xFF"), expected + "\\ufffd");
}

}  // namespace
}  // namespace bz
