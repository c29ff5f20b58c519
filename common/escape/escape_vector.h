// The vector operations the escaping engine is written in, for the
// instruction set that the including build is compiled for: AVX-512 (with
// VBMI2), AVX2, SSE2, or plain bytes. Part of escape_engine.h; include
// nowhere else.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__AVX512BW__) && defined(__AVX512VBMI2__) && defined(__BMI2__)
#include <immintrin.h>
// ShortEscapeWriter tests BZ_HAVE_EXPAND before this name, because a build with both would
// otherwise take the 32-byte code.
#define BZ_HAVE_SHUFFLE 1
#define BZ_HAVE_EXPAND 1
#elif defined(__AVX2__)
#include <immintrin.h>
#define BZ_HAVE_SHUFFLE 1
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bz::BZ_ESCAPE_ENGINE {

// A bit for each byte of a block, the first byte's lowest.
using Mask = std::uint64_t;

#if defined(BZ_HAVE_EXPAND)
using Vector = __m512i;
constexpr std::size_t kWidth = 64;
// Needs no alignment, but all kWidth bytes at `data` must be readable.
inline Vector Load(const unsigned char* data) {
  return _mm512_loadu_si512(data);
}
// Stores a whole block however few bytes are wanted, so the output needs spare room past its end.
inline void Store(char* to, Vector v) {
  _mm512_storeu_si512(to, v);
}
inline Vector Set1(unsigned char byte) {
  return _mm512_set1_epi8(static_cast<char>(byte));
}
inline Vector Or(Vector a, Vector b) {
  return _mm512_or_si512(a, b);
}
inline Mask EqualMask(Vector a, Vector b) {
  return _mm512_cmpeq_epi8_mask(a, b);
}
inline Mask AtMostMask(Vector v, unsigned char limit) {
  return _mm512_cmple_epu8_mask(v, Set1(limit));
}
// Looks up each byte's low four bits in a 16-byte table.
inline Vector Lookup(Vector table, Vector nibbles) {
  // A byte with its top bit set gives zero, whatever its low bits are.
  return _mm512_shuffle_epi8(table, nibbles);
}
inline Vector LowNibbles(Vector v) {
  return _mm512_and_si512(v, Set1(0x0F));
}
inline Vector HighNibbles(Vector v) {
  // Bytes have no shift of their own, so 16-bit pairs are shifted and the bits that cross over are
  // masked off: bytes 3C A5 form 0xA53C, which shifts to 0x0A53, and the mask leaves 03 0A.
  return _mm512_and_si512(_mm512_srli_epi16(v, 4), Set1(0x0F));
}
inline Mask NonZeroAndMask(Vector a, Vector b) {
  return _mm512_test_epi8_mask(a, b);
}
inline Vector Table(const unsigned char (&entries)[16]) {
  // The shuffle cannot reach across 16-byte lanes, so each of the four gets its own copy of the
  // entries.
  return _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(entries)));
}
#elif defined(__AVX2__)
using Vector = __m256i;
constexpr std::size_t kWidth = 32;
inline Vector Load(const unsigned char* data) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
}
inline void Store(char* to, Vector v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), v);
}
inline Vector Set1(unsigned char byte) {
  return _mm256_set1_epi8(static_cast<char>(byte));
}
inline Vector Or(Vector a, Vector b) {
  return _mm256_or_si256(a, b);
}
inline Mask MoveMask(Vector v) {
  // The intrinsic returns a signed int, negative when byte 31 is a hit; widening it without this
  // cast would set the upper 32 bits of the Mask too.
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
}
inline Mask EqualMask(Vector a, Vector b) {
  return MoveMask(_mm256_cmpeq_epi8(a, b));
}
inline Vector Lookup(Vector table, Vector nibbles) {
  return _mm256_shuffle_epi8(table, nibbles);
}
inline Vector LowNibbles(Vector v) {
  return _mm256_and_si256(v, Set1(0x0F));
}
inline Vector HighNibbles(Vector v) {
  return _mm256_and_si256(_mm256_srli_epi16(v, 4), Set1(0x0F));
}
inline Mask NonZeroAndMask(Vector a, Vector b) {
  // Finds the bytes where the AND is zero and flips the answer. Flipping just 32 bits keeps the
  // upper half of the Mask clear, which ~ would not.
  return EqualMask(_mm256_and_si256(a, b), Set1(0)) ^ 0xFFFFFFFFu;
}
inline Vector Table(const unsigned char (&entries)[16]) {
  const Vector half =
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(entries)));
  // The cast above leaves the upper half undefined; selector 0 puts the low half in both lanes.
  return _mm256_permute2x128_si256(half, half, 0);
}
#elif defined(__SSE2__)
using Vector = __m128i;
constexpr std::size_t kWidth = 16;
inline Vector Load(const unsigned char* data) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
}
inline void Store(char* to, Vector v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
}
inline Vector Set1(unsigned char byte) {
  return _mm_set1_epi8(static_cast<char>(byte));
}
inline Vector Equal(Vector a, Vector b) {
  return _mm_cmpeq_epi8(a, b);
}
inline Vector Or(Vector a, Vector b) {
  return _mm_or_si128(a, b);
}
// Serves as an unsigned at-most test: a byte is within a limit exactly when the smaller of the two
// equals the byte. With limit 0x1F, 0x0A stays itself and matches, while 0x41 becomes 0x1F and
// does not.
inline Vector MinUnsigned(Vector a, Vector b) {
  return _mm_min_epu8(a, b);
}
inline Mask MoveMask(Vector v) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(v));
}
inline Mask EqualMask(Vector a, Vector b) {
  return MoveMask(Equal(a, b));
}
#else
// Plain bytes, for processors the program has no vector build for; the
// compiler may still vectorise these loops.
constexpr std::size_t kWidth = 16;
struct Vector {
  unsigned char bytes[kWidth];
};
// Operands reach the operation widened to unsigned; only the low byte of its result is kept.
template <typename Operation>
inline Vector Each(Vector a, Vector b, Operation operation) {
  Vector result;
  for (std::size_t i = 0; i < kWidth; ++i)
    result.bytes[i] = static_cast<unsigned char>(operation(a.bytes[i], b.bytes[i]));
  return result;
}
inline Vector Load(const unsigned char* data) {
  Vector v;
  std::memcpy(v.bytes, data, kWidth);
  return v;
}
inline void Store(char* to, Vector v) {
  std::memcpy(to, v.bytes, kWidth);
}
inline Vector Set1(unsigned char byte) {
  Vector v;
  std::memset(v.bytes, byte, kWidth);
  return v;
}
inline Vector Equal(Vector a, Vector b) {
  return Each(a, b, [](unsigned x, unsigned y) { return x == y ? 0xFF : 0; });
}
inline Vector Or(Vector a, Vector b) {
  return Each(a, b, [](unsigned x, unsigned y) { return x | y; });
}
inline Vector MinUnsigned(Vector a, Vector b) {
  return Each(a, b, [](unsigned x, unsigned y) { return x < y ? x : y; });
}
inline Mask MoveMask(Vector v) {
  Mask mask = 0;
  for (std::size_t i = 0; i < kWidth; ++i)
    mask |= Mask{v.bytes[i] >> 7u} << i;
  return mask;
}
inline Mask EqualMask(Vector a, Vector b) {
  return MoveMask(Equal(a, b));
}
#endif

// Shifting a 64-bit value by 64 is undefined, so the full width is a case of its own; a width of
// 16 gives 0xFFFF.
constexpr Mask kAllBytes = kWidth == 64 ? ~Mask{0} : (Mask{1} << kWidth) - 1;

// A mask of the first `count` bytes of a block.
constexpr Mask FirstBytes(std::size_t count) {
  // A count past the block gives the full mask, and the test keeps the shift below 64. A count of
  // 5 gives 0x1F, and 0 gives no bits.
  return count >= kWidth ? kAllBytes : (Mask{1} << count) - 1;
}

inline int Popcount(Mask mask) {
  return std::popcount(mask);
}

}  // namespace bz::BZ_ESCAPE_ENGINE
