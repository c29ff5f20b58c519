#include "common/utf8.h"

#include <simdjson.h>

#include <cstdint>
#include <cstring>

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

namespace {

// Appends `text` with each invalid byte replaced: what lies between invalid
// bytes is copied whole, and ASCII is passed over eight bytes at a time.
void AppendReplaced(std::string& out, std::string_view text) {
  std::size_t copied = 0, pos = 0;
  while (pos < text.size()) {
    std::uint64_t word;
    if (text.size() - pos >= sizeof word) {
      std::memcpy(&word, text.data() + pos, sizeof word);
      if ((word & 0x8080808080808080u) == 0) {
        pos += sizeof word;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(text, pos);
    if (length != 0) {
      pos += length;
      continue;
    }
    out.append(text.substr(copied, pos - copied)).append(kReplacementCharacter);
    copied = ++pos;
  }
  out.append(text.substr(copied));
}

// How many bytes the two texts, of one size, share from their start.
std::size_t SameBytes(std::string_view a, std::string_view b) {
  std::size_t pos = 0;
  for (; a.size() - pos >= sizeof(std::uint64_t); pos += sizeof(std::uint64_t)) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + pos, sizeof x);
    std::memcpy(&y, b.data() + pos, sizeof y);
    if (x != y)
      break;
  }
  while (pos < a.size() && a[pos] == b[pos])
    ++pos;
  return pos;
}

}  // namespace

// The text may run to hundreds of megabytes: a valid one is copied at once.
std::string ReplaceInvalidUtf8(std::string_view text) {
  if (IsValidUtf8(text))
    return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  AppendReplaced(out, text);
  return out;
}

void AppendReplacingInvalidUtf8(std::string& out, std::string_view text) {
  if (IsValidUtf8(text))
    out.append(text);
  else
    AppendReplaced(out, text);
}

// Walks both texts together and judges `text` only where they differ: bytes
// they share up to a place where `replaced` is between characters are whole
// valid characters in `text` as well, since `replaced` is valid UTF-8.
bool ReplacesTo(std::string_view text, std::string_view replaced) {
  if (!IsValidUtf8(replaced))
    return false;
  std::size_t at = 0, to = 0;  // both at the start of a character
  for (;;) {
    const std::size_t common = std::min(text.size() - at, replaced.size() - to);
    const std::size_t same = SameBytes(text.substr(at, common), replaced.substr(to, common));
    if (at + same == text.size() && to + same == replaced.size())
      return true;
    // Back to the start of the character of `replaced` where they part.
    std::size_t start = to + same;
    while (start > to && start < replaced.size() &&
           (static_cast<unsigned char>(replaced[start]) & 0xC0) == 0x80)
      --start;
    at += start - to;
    to = start;
    // What is left of the longer one would give more, or less; a valid
    // character of `text` would be given as it is, and it differs; an
    // invalid byte is given as U+FFFD.
    if (at == text.size() || to == replaced.size() || Utf8SequenceLength(text, at) != 0 ||
        replaced.substr(to, kReplacementCharacter.size()) != kReplacementCharacter)
      return false;
    at += 1;
    to += kReplacementCharacter.size();
  }
}

}  // namespace bz
