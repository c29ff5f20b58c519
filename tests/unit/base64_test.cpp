/*
 * Checks the base64 decoder in three ways: a table of whole and damaged payloads, random bytes
 * sent through the encoder written here, and decoding in steps through a small output buffer. The
 * encoder shares no code with the decoder and breaks lines at a chosen width, so a round trip
 * covers line breaks both between groups and within them.
 */
#include "fileops/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace bz {
namespace {

using namespace std::string_literals;

TEST(DecodeBase64, CutsAtTheFirstFaultKeepingCompleteGroups) {
  // Both fields are std::string so that a row can hold a NUL character, as the one with the s
  // suffix does.
  struct Case {
    std::string payload;
    std::string bytes;
  };
  const Case cases[] = {
      {"", ""},
      {"aGk=", "hi"},
      {"YQ==", "a"},
      {"aGVsbG8h", "hello!"},
      {"aGVsbG8=", "hello"},
      {"+/+/", "\xfb\xff\xbf"},
      // Line breaks are skipped anywhere, between the "=" characters too.
      {"aGVs\r\nbG8=", "hello"},
      {"\na\rG\r\nk\n=\n", "hi"},
      {"YQ=\r\n=", "a"},
      {"\r\n\r\n", ""},
      // Spare low bits of the last group are accepted.
      {"YR==", "a"},
      {"YWJ=", "ab"},
      // A last group cut short is left out: unpadded or missing one "=".
      {"aGVsbG8", "hel"},
      {"aGVsbG", "hel"},
      {"aGVsb", "hel"},
      {"YQ=", ""},
      // A character outside the alphabet ends decoding before its group.
      {"aGVs bG8=", "hel"},
      {"aGVs\tbG8=", "hel"},
      {"aGVs-_==", "hel"},
      {"aGVsbG\xc3\xa9", "hel"},
      {"aG\0k="s, ""},
      // A misplaced "=".
      {"Y===", ""},
      {"====", ""},
      {"=YQ=", ""},
      {"aGVsY=Q=", "hel"},
      {"aGVsYQ=x", "hel"},
      // Text after a correctly padded final group: that group is kept.
      {"aGVsbG8=aGk=", "hello"},
      {"YQ==x", "a"},
      {"YQ==\n=", "a"},
      {"aGk=\xff", "hi"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DecodeBase64(c.payload), c.bytes) << "payload: " << c.payload;
}

// Encodes with padding, then puts line_break after every line_length characters and after the last
// piece too. line_length must be above zero, or the second loop would never advance.
std::string Encode(const std::string& bytes, std::size_t line_length, std::string_view line_break) {
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string plain;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes fill 24 bits, read back as four 6-bit indexes; missing bytes leave zero bits and
    // become "=". For "hi" the bits are 0x686900, the indexes 26, 6 and 36, and the text "aGk=".
    std::uint32_t bits = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size())
      bits |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size())
      bits |= static_cast<unsigned char>(bytes[i + 2]);
    plain.push_back(kAlphabet[bits >> 18 & 63]);
    plain.push_back(kAlphabet[bits >> 12 & 63]);
    plain.push_back(i + 1 < bytes.size() ? kAlphabet[bits >> 6 & 63] : '=');
    plain.push_back(i + 2 < bytes.size() ? kAlphabet[bits & 63] : '=');
  }
  std::string broken;
  for (std::size_t i = 0; i < plain.size(); i += line_length) {
    broken.append(plain, i, line_length);
    broken.append(line_break);
  }
  return broken;
}

TEST(DecodeBase64, GivesBackEveryByteOfLongPayloadsWithAnyLineBreaks) {
  // The fixed seed makes a failure repeat with the same bytes.
  std::mt19937 random(7);
  for (std::size_t size : {1u, 2u, 3u, 100u, 4096u, 65537u}) {
    std::string bytes(size, '\0');
    for (char& byte : bytes)
      byte = static_cast<char>(random());
    // No payload here is this long, so it stays on one line. Of the widths below, 76 breaks
    // between groups of four, while 77 and 3 also break inside them.
    EXPECT_EQ(DecodeBase64(Encode(bytes, 1 << 30, "")), bytes) << size;
    EXPECT_EQ(DecodeBase64(Encode(bytes, 76, "\r\n")), bytes) << size;
    EXPECT_EQ(DecodeBase64(Encode(bytes, 77, "\n")), bytes) << size;
    EXPECT_EQ(DecodeBase64(Encode(bytes, 3, "\r")), bytes) << size;
  }
}

TEST(DecodeBase64Part, GoesOnWhereASmallBufferFilledUp) {
  const std::string payload = "aGVs\r\nbG8g\nd29y\r\nbGQ=\r\n";
  // None of these sizes is a multiple of three, so the buffer cannot be filled exactly by whole
  // groups.
  for (std::size_t room : {4u, 5u, 7u}) {
    std::string decoded, buffer(room, '\0');
    std::string_view rest = payload;
    // The limit turns a decoder that makes no progress into a failed comparison instead of an
    // endless loop.
    for (int steps = 0; steps < 100; ++steps) {
      Base64Progress step = DecodeBase64Part(rest, buffer);
      decoded.append(buffer, 0, step.produced);
      if (step.finished)
        break;
      rest.remove_prefix(step.consumed);
    }
    EXPECT_EQ(decoded, "hello world") << room;
  }
}

}  // namespace
}  // namespace bz
