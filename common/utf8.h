// UTF-8 validity as the program's encoders see it: a byte is invalid unless it
// is part of a well-formed sequence (no over-long forms, no encoded surrogates,
// nothing above U+10FFFF), and each invalid byte counts by itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bz {

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

bool IsValidUtf8(std::string_view text);

// The length of the well-formed sequence that starts at text[pos], or 0 when
// the byte there is invalid. `pos` must be inside the text.
inline std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80)
    return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0)
      low = 0xA0;
    else if (lead == 0xED)
      high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0)
      low = 0x90;
    else if (lead == 0xF4)
      high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - pos < length)
    return 0;
  if (byte(pos + 1) < low || byte(pos + 1) > high)
    return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80)
      return 0;
  }
  return length;
}

// A stretch [begin, end) of a text.
struct TextStretch {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Stretches of `text`, in order and apart, that hold every byte that is not
// part of valid UTF-8, each a few dozen bytes at most around such bytes.
// They begin and end where characters begin, so the text between them is
// valid UTF-8 by itself.
std::vector<TextStretch> InvalidStretches(std::string_view text);

// The text with every invalid byte replaced by U+FFFD.
std::string ReplaceInvalidUtf8(std::string_view text);

// Appends ReplaceInvalidUtf8(text) to `out`, without making it apart.
void AppendReplacingInvalidUtf8(std::string& out, std::string_view text);

// Whether ReplaceInvalidUtf8(text) == replaced, without making it.
bool ReplacesTo(std::string_view text, std::string_view replaced);

}  // namespace bz
