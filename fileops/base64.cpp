#include "fileops/base64.h"

#include <array>
#include <cstdint>

namespace bz {

namespace {

// What each input byte is: a six-bit value, or one of these marks. Every mark
// has a bit above the six value bits, so one OR over a group tells whether it
// holds only alphabet characters.
constexpr std::uint8_t kPad = 0x40;
constexpr std::uint8_t kLineBreak = 0x80;
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> MakeTable() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table)
    entry = kInvalid;
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  table['='] = kPad;
  table['\r'] = kLineBreak;
  table['\n'] = kLineBreak;
  return table;
}

constexpr std::array<std::uint8_t, 256> kTable = MakeTable();

bool IsValue(std::uint8_t v) {
  return v < kPad;
}

}  // namespace

std::string DecodeBase64(std::string_view payload) {
  std::string out;
  // Every three output bytes take at least four input bytes.
  out.resize(payload.size() / 4 * 3);
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  const auto* p = reinterpret_cast<const unsigned char*>(payload.data());
  const auto* const end = p + payload.size();

  for (;;) {
    // The common case: four alphabet characters in a row, no line break.
    while (end - p >= 4) {
      const std::uint32_t a = kTable[p[0]], b = kTable[p[1]], c = kTable[p[2]], d = kTable[p[3]];
      if ((a | b | c | d) & 0xC0)
        break;
      const std::uint32_t bits = a << 18 | b << 12 | c << 6 | d;
      dst[0] = static_cast<unsigned char>(bits >> 16);
      dst[1] = static_cast<unsigned char>(bits >> 8);
      dst[2] = static_cast<unsigned char>(bits);
      dst += 3;
      p += 4;
    }

    // Otherwise gather the next group one character at a time.
    std::array<std::uint8_t, 4> group{};
    std::size_t count = 0;
    while (p < end && count < 4) {
      const std::uint8_t v = kTable[*p++];
      if (v != kLineBreak)
        group[count++] = v;
    }
    if (count < 4)
      break;  // the end, or a last group cut short
    const auto [a, b, c, d] = group;
    if (!IsValue(a) || !IsValue(b))
      break;
    const std::uint32_t high = std::uint32_t{a} << 18 | std::uint32_t{b} << 12;
    if (IsValue(c) && IsValue(d)) {
      const std::uint32_t bits = high | std::uint32_t{c} << 6 | d;
      dst[0] = static_cast<unsigned char>(bits >> 16);
      dst[1] = static_cast<unsigned char>(bits >> 8);
      dst[2] = static_cast<unsigned char>(bits);
      dst += 3;
      continue;
    }
    // A padded group ends the payload; whatever stands behind it is a fault
    // that costs nothing already decoded.
    if (IsValue(c) && d == kPad) {
      const std::uint32_t bits = high | std::uint32_t{c} << 6;
      dst[0] = static_cast<unsigned char>(bits >> 16);
      dst[1] = static_cast<unsigned char>(bits >> 8);
      dst += 2;
    } else if (c == kPad && d == kPad) {
      dst[0] = static_cast<unsigned char>(high >> 16);
      dst += 1;
    }
    break;
  }
  out.resize(static_cast<std::size_t>(dst - reinterpret_cast<unsigned char*>(out.data())));
  return out;
}

}  // namespace bz
