// UTF-8 validity as the program's encoders see it: a byte is invalid unless it
// is part of a well-formed sequence (no over-long forms, no encoded surrogates,
// nothing above U+10FFFF), and each invalid byte counts by itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bz {

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

bool IsValidUtf8(std::string_view text);

// The length of the well-formed sequence that starts at text[pos], or 0 when
// the byte there is invalid. `pos` must be inside the text.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos);

// The text with every invalid byte replaced by U+FFFD.
std::string ReplaceInvalidUtf8(std::string_view text);

}  // namespace bz
