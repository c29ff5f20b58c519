#include "fileops/base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace bz {

namespace {

// The fast path stores each group's three bytes as the low bytes of a
// 32-bit word.
static_assert(std::endian::native == std::endian::little);

// Per position in a group, each character's bits already shifted to where
// they land in the little-endian output word. Characters outside the alphabet
// ("=", line breaks and faults alike) get kNotValue, which no OR of values
// reaches, so one comparison tells whether a group is four plain characters.
constexpr std::uint32_t kNotValue = 0x01FFFFFF;
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

using Table = std::array<std::uint32_t, 256>;

constexpr std::array<Table, 4> MakeTables() {
  std::array<Table, 4> tables{};
  for (Table& table : tables) {
    for (auto& entry : table)
      entry = kNotValue;
  }
  for (std::uint32_t v = 0; v < kAlphabet.size(); ++v) {
    const auto c = static_cast<unsigned char>(kAlphabet[v]);
    tables[0][c] = v << 2;
    tables[1][c] = (v >> 4) | (v & 0x0F) << 12;
    tables[2][c] = (v >> 2) << 8 | (v & 0x03) << 22;
    tables[3][c] = v << 16;
  }
  return tables;
}

constexpr std::array<Table, 4> kTables = MakeTables();

// What the careful path sees in a character: a six-bit value or a mark.
constexpr std::uint8_t kPad = 0x40;
constexpr std::uint8_t kLineBreak = 0x80;
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> MakeValues() {
  std::array<std::uint8_t, 256> values{};
  for (auto& entry : values)
    entry = kInvalid;
  for (std::size_t v = 0; v < kAlphabet.size(); ++v)
    values[static_cast<unsigned char>(kAlphabet[v])] = static_cast<std::uint8_t>(v);
  values['='] = kPad;
  values['\r'] = kLineBreak;
  values['\n'] = kLineBreak;
  return values;
}

constexpr std::array<std::uint8_t, 256> kValues = MakeValues();

// The output word of four characters, kNotValue or more when one is not a value.
std::uint32_t Word(const unsigned char* p) {
  return kTables[0][p[0]] | kTables[1][p[1]] | kTables[2][p[2]] | kTables[3][p[3]];
}

bool IsValue(std::uint8_t v) {
  return v < kPad;
}

// The common case: runs of four alphabet characters, two groups a turn, while
// the output has room for a four-byte store. Stops before anything else.
void DecodePlainGroups(const unsigned char*& p,
                       const unsigned char* end,
                       char*& dst,
                       char* out_end) {
  while (end - p >= 8 && out_end - dst >= 8) {
    const std::uint32_t first = Word(p);
    const std::uint32_t second = Word(p + 4);
    if ((first | second) >= kNotValue)
      break;
    std::memcpy(dst, &first, 4);
    std::memcpy(dst + 3, &second, 4);
    dst += 6;
    p += 8;
  }
  while (end - p >= 4 && out_end - dst >= 4) {
    const std::uint32_t word = Word(p);
    if (word >= kNotValue)
      break;
    std::memcpy(dst, &word, 4);
    dst += 3;
    p += 4;
  }
}

// A group gathered one character at a time: where the payload goes on, the
// bytes it wrote, and whether the payload ends with it.
struct Group {
  const unsigned char* next;
  std::size_t size;
  bool last;
};

// The group at `p`, across line breaks and with its padding, written at
// `dst`, which has room for four bytes.
Group DecodeGroup(const unsigned char* p, const unsigned char* end, char* dst) {
  std::array<std::uint8_t, 4> group{};
  std::size_t count = 0;
  const auto* q = p;
  while (q < end && count < 4) {
    const std::uint8_t v = kValues[*q++];
    if (v != kLineBreak)
      group[count++] = v;
  }
  if (count < 4)
    return {q, 0, true};  // the end, or a last group cut short
  const auto [a, b, c, d] = group;
  if (!IsValue(a) || !IsValue(b))
    return {p, 0, true};
  const std::uint32_t bits = std::uint32_t{a} << 18 | std::uint32_t{b} << 12 |
                             (IsValue(c) ? std::uint32_t{c} << 6 : 0) | (IsValue(d) ? d : 0);
  std::size_t size = 0;
  if (IsValue(c) && IsValue(d))
    size = 3;
  else if (IsValue(c) && d == kPad)
    size = 2;
  else if (c == kPad && d == kPad)
    size = 1;
  for (std::size_t i = 0; i < size; ++i)
    dst[i] = static_cast<char>(bits >> (16 - 8 * i));
  // A padded group ends the payload; whatever stands behind it is a fault
  // that costs nothing already decoded.
  return {q, size, size < 3};
}

}  // namespace

Base64Progress DecodeBase64Part(std::string_view payload, std::span<char> out) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(payload.data());
  const auto* const end = begin + payload.size();
  const auto* p = begin;
  char* dst = out.data();
  char* const out_end = out.data() + out.size();
  const auto progress = [&](bool finished) {
    return Base64Progress{static_cast<std::size_t>(p - begin),
                          static_cast<std::size_t>(dst - out.data()), finished};
  };

  for (;;) {
    DecodePlainGroups(p, end, dst, out_end);
    // Line breaks between groups, where encoders put them, cost one step each.
    if (p < end && kValues[*p] == kLineBreak) {
      ++p;
      continue;
    }
    if (out_end - dst < 4)
      return progress(p == end);
    // Otherwise the next group, one character at a time.
    const Group group = DecodeGroup(p, end, dst);
    p = group.next;
    dst += group.size;
    if (group.last)
      return progress(true);
  }
}

std::string DecodeBase64(std::string_view payload) {
  // Every three bytes take at least four characters; one more byte of room
  // for the four-byte store of the last group.
  std::string bytes(payload.size() / 4 * 3 + 1, '\0');
  Base64Progress progress = DecodeBase64Part(payload, bytes);
  bytes.resize(progress.produced);
  return bytes;
}

}  // namespace bz
