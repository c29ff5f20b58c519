#include "common/json_repair.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/utf8.h"

namespace bz {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape at `pos`, or -1.
int EscapedUnit(std::string_view text, std::size_t pos) {
  if (pos + 6 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u')
    return -1;
  int unit = 0;
  for (std::size_t i = pos + 2; i < pos + 6; ++i) {
    int digit = HexValue(text[i]);
    if (digit < 0)
      return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// Finds the escaped lone surrogates; with `fix`, rewrites each as \uFFFD (the
// same length). Outside strings a backslash is invalid JSON whatever follows
// it, so every backslash can be taken as the start of an escape.
bool LoneSurrogates(std::string_view text, std::string* fix) {
  bool found = false;
  std::size_t pos = 0;
  while ((pos = text.find('\\', pos)) != std::string_view::npos) {
    int unit = EscapedUnit(text, pos);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      int low = EscapedUnit(text, pos + 6);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        pos += 12;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      if (fix == nullptr)
        return true;
      found = true;
      fix->replace(pos + 2, 4, "FFFD");
      pos += 6;
      continue;
    }
    pos += 2;
  }
  return found;
}

// A byte no JSON text holds raw that the reader would not stop at.
bool IsMissedByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte == 0 || (byte >= 0x1a && byte < 0x20);
}

bool HoldsMissedBytes(std::string_view text) {
  const auto any_missed = [text](std::size_t from, std::size_t to) {
    return std::any_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                       text.begin() + static_cast<std::ptrdiff_t>(to), IsMissedByte);
  };
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  std::size_t i = 0;
  // Words with no byte below 0x20 are passed over whole.
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (((word - kOnes * 0x20) & ~word & kHighBits) != 0 && any_missed(i, i + 8))
      return true;
  }
  return any_missed(i, text.size());
}

// Room for the text and its padding, and never the string's own inline
// buffer, which moves with it.
void Reserve(std::string& buffer, std::size_t size) {
  buffer.reserve(std::max<std::size_t>(size + kJsonReadPadding, 32));
}

// `text` itself when it needs no repair, else the repaired copy made in `storage`.
std::string_view Repaired(std::string_view text, std::string& storage) {
  std::string_view result = text;
  if (!IsValidUtf8(text)) {
    // Made with room to spare, which mostly covers the padding.
    storage = ReplaceInvalidUtf8(text);
    result = storage;
  }
  if (LoneSurrogates(result, nullptr)) {
    if (result.data() != storage.data()) {
      Reserve(storage, text.size());
      storage.assign(text);
    }
    LoneSurrogates(storage, &storage);
    result = storage;
  }
  return result;
}

}  // namespace

bool MakeReadableInPlace(std::string_view text, std::string& buffer) {
  if (HoldsMissedBytes(text))
    return false;
  std::string readable;
  if (const std::string_view input = Repaired(text, readable); input.data() != readable.data()) {
    Reserve(readable, input.size());
    readable.assign(input);
  }
  Reserve(readable, readable.size());
  buffer = std::move(readable);
  return true;
}

bool MakeReadableInPlace(std::string& text) {
  if (HoldsMissedBytes(text))
    return false;
  std::string repaired;
  if (Repaired(text, repaired).data() == repaired.data())
    text.swap(repaired);
  Reserve(text, text.size());
  return true;
}

}  // namespace bz
