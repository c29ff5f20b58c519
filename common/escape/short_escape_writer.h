// Writes, without a branch, a block whose every stop is a short escape (a
// backslash and one character): each stopped byte becomes its character with
// a backslash put before it. Only builds with a byte shuffle have one. Part
// of escape_engine.h; include nowhere else.
#pragma once
#include <cstddef>

#include "common/escape/escape_classifier.h"
#include "common/escape/escape_vector.h"
#include "common/escape/text_escaper.h"

namespace bz::BZ_ESCAPE_ENGINE {

namespace {

#if defined(BZ_HAVE_SHUFFLE)
// A table of the characters the bytes below 16 stand for in a short escape:
// for a control byte, the one its escape names; every other byte stands for
// itself.
inline Vector ShortEscapeCharacters(const EscapeRules& rules) {
  unsigned char characters[16];
  for (std::size_t b = 0; b < 16; ++b) {
    characters[b] = IsShortEscape(rules, b) ? static_cast<unsigned char>(rules.ascii[b][1])
                                            : static_cast<unsigned char>(b);
  }
  return Table(characters);
}
#endif

#if defined(BZ_HAVE_EXPAND)
// The escaped block is the block's characters expanded into the places that
// are not backslashes, which a bit deposit and extract work out from the
// stops.
class ShortEscapeWriter {
 public:
  explicit ShortEscapeWriter(const EscapeRules& rules)
      : characters_(ShortEscapeCharacters(rules)) {}

  // Writes the block at `data`, every one of whose `stops` is a short escape.
  void Write(const unsigned char* data, Mask stops, char*& out) const {
    const Vector block = Load(data);
    const Vector characters =
        _mm512_mask_shuffle_epi8(block, AtMostMask(block, 0x0F), characters_, block);
    Spread(characters, stops & 0xFFFFFFFF, out);
    Spread(_mm512_castsi256_si512(_mm512_extracti64x4_epi64(characters, 1)), stops >> 32, out);
  }

 private:
  // Writes the first 32 of `characters`, a backslash before each in `stops`.
  static void Spread(Vector characters, Mask stops, char*& out) {
    // Two places for each byte: the first is a backslash's and is kept only
    // for a stop, the second the character's.
    const Mask backslash_places = _pdep_u64(stops, 0x5555555555555555);
    const Mask kept = backslash_places | 0xAAAAAAAAAAAAAAAA;
    const Mask backslashes = _pext_u64(backslash_places, kept);
    Store(out, _mm512_mask_expand_epi8(Set1('\\'), ~backslashes, characters));
    out += 32 + Popcount(stops);
  }

  Vector characters_;
};
#elif defined(BZ_HAVE_SHUFFLE)
// For each mask of eight bytes, where each byte goes when a backslash is put
// before those in the mask (0x80 marks a backslash), and the size they make.
struct SpreadTable {
  unsigned char indices[256][16];
  unsigned char size[256];
};

constexpr SpreadTable MakeSpreadTable() {
  SpreadTable table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned out = 0;
    for (unsigned i = 0; i < 8; ++i) {
      if ((mask >> i) & 1)
        table.indices[mask][out++] = 0x80;
      table.indices[mask][out++] = static_cast<unsigned char>(i);
    }
    table.size[mask] = static_cast<unsigned char>(out);
    for (; out < 16; ++out)
      table.indices[mask][out] = 0x80;
  }
  return table;
}

constexpr SpreadTable kSpread = MakeSpreadTable();

// The block is spread eight bytes at a time by a shuffle from a table.
class ShortEscapeWriter {
 public:
  explicit ShortEscapeWriter(const EscapeRules& rules)
      : characters_(ShortEscapeCharacters(rules)) {}

  // Writes the block at `data`, every one of whose `stops` is a short escape.
  void Write(const unsigned char* data, Mask stops, char*& out) const {
    const Vector block = Load(data);
    const Vector is_control = _mm256_cmpeq_epi8(_mm256_min_epu8(block, Set1(0x0F)), block);
    const Vector characters = _mm256_blendv_epi8(block, Lookup(characters_, block), is_control);
    // Each half of the block in both lanes: the low lane spreads its first
    // eight bytes, the high lane its last eight.
    const Vector halves[2] = {_mm256_permute2x128_si256(characters, characters, 0x00),
                              _mm256_permute2x128_si256(characters, characters, 0x11)};
    const Vector lane_offsets = _mm256_setr_epi64x(0, 0, 0x0808080808080808, 0x0808080808080808);
    for (int half = 0; half < 2; ++half) {
      const auto first = static_cast<unsigned>(stops >> (16 * half)) & 0xFF;
      const auto second = static_cast<unsigned>(stops >> (16 * half + 8)) & 0xFF;
      const Vector indices = _mm256_add_epi8(
          _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(kSpread.indices[second]),
                              reinterpret_cast<const __m128i*>(kSpread.indices[first])),
          lane_offsets);
      const Vector spread =
          _mm256_blendv_epi8(_mm256_shuffle_epi8(halves[half], indices), Set1('\\'), indices);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(spread));
      out += kSpread.size[first];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_extracti128_si256(spread, 1));
      out += kSpread.size[second];
    }
  }

 private:
  Vector characters_;
};
#endif

}  // namespace

}  // namespace bz::BZ_ESCAPE_ENGINE
