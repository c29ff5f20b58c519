#include "common/utf8.h"

#include <simdjson.h>

namespace bz {

bool IsValidUtf8(std::string_view text) {
  return simdjson::validate_utf8(text.data(), text.size());
}

namespace {

// Validation has a cost per call, so the text is judged in chunks, and an
// invalid chunk is halved until the stretches left are this short.
constexpr std::size_t kChunk = 256;
constexpr std::size_t kNarrowest = 32;

bool IsContinuation(std::string_view text, std::size_t pos) {
  return (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80;
}

// The first place at or before `pos`, and after `floor`, where a stretch may
// end: not inside a character. A byte after three continuation bytes belongs
// to no character before it.
std::size_t CharacterStart(std::string_view text, std::size_t pos, std::size_t floor) {
  if (pos >= text.size())
    return text.size();
  for (int i = 0; i < 3 && pos > floor && IsContinuation(text, pos); ++i)
    --pos;
  return pos;
}

void Add(std::vector<TextStretch>& stretches, std::size_t begin, std::size_t end) {
  if (!stretches.empty() && stretches.back().end == begin)
    stretches.back().end = end;
  else
    stretches.push_back({begin, end});
}

// [begin, end) holds invalid bytes.
void Narrow(std::string_view text,
            std::size_t begin,
            std::size_t end,
            std::vector<TextStretch>& stretches) {
  const std::size_t middle = CharacterStart(text, begin + (end - begin) / 2, begin);
  if (end - begin <= kNarrowest || middle == begin) {
    Add(stretches, begin, end);
    return;
  }
  // When the first half is valid, the second is not.
  const bool first_valid = IsValidUtf8(text.substr(begin, middle - begin));
  if (!first_valid)
    Narrow(text, begin, middle, stretches);
  if (first_valid || !IsValidUtf8(text.substr(middle, end - middle)))
    Narrow(text, middle, end, stretches);
}

}  // namespace

std::vector<TextStretch> InvalidStretches(std::string_view text) {
  std::vector<TextStretch> stretches;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = CharacterStart(text, pos + kChunk, pos);
    if (!IsValidUtf8(text.substr(pos, end - pos)))
      Narrow(text, pos, end, stretches);
    pos = end;
  }
  return stretches;
}

std::string ReplaceInvalidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t run = pos;
    while (run < text.size() && static_cast<unsigned char>(text[run]) < 0x80)
      ++run;
    out.append(text.substr(pos, run - pos));
    pos = run;
    if (pos == text.size())
      break;
    std::size_t length = Utf8SequenceLength(text, pos);
    if (length == 0) {
      out.append(kReplacementCharacter);
      pos += 1;
    } else {
      out.append(text.substr(pos, length));
      pos += length;
    }
  }
  return out;
}

}  // namespace bz
