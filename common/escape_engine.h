// The escaping engine, built once for each instruction set the program
// dispatches on: the including file names the namespace (BZ_ESCAPE_ENGINE)
// and its compiler flags choose the block width. Include nowhere else.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "common/text_escaper.h"
#include "common/utf8.h"

#if defined(__AVX2__)
#include <immintrin.h>
#define BZ_VECTOR 1
#elif defined(__SSE2__)
#include <emmintrin.h>
#define BZ_VECTOR 1
#endif

namespace bz::BZ_ESCAPE_ENGINE {

#if defined(__AVX2__)
using Vector = __m256i;
constexpr std::size_t kWidth = 32;
inline Vector Load(const unsigned char* data) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
}
inline Vector Set1(char byte) {
  return _mm256_set1_epi8(byte);
}
inline Vector Equal(Vector a, Vector b) {
  return _mm256_cmpeq_epi8(a, b);
}
inline Vector Or(Vector a, Vector b) {
  return _mm256_or_si256(a, b);
}
inline Vector MinUnsigned(Vector a, Vector b) {
  return _mm256_min_epu8(a, b);
}
inline unsigned MoveMask(Vector v) {
  return static_cast<unsigned>(_mm256_movemask_epi8(v));
}
#elif defined(__SSE2__)
using Vector = __m128i;
constexpr std::size_t kWidth = 16;
inline Vector Load(const unsigned char* data) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
}
inline Vector Set1(char byte) {
  return _mm_set1_epi8(byte);
}
inline Vector Equal(Vector a, Vector b) {
  return _mm_cmpeq_epi8(a, b);
}
inline Vector Or(Vector a, Vector b) {
  return _mm_or_si128(a, b);
}
inline Vector MinUnsigned(Vector a, Vector b) {
  return _mm_min_epu8(a, b);
}
inline unsigned MoveMask(Vector v) {
  return static_cast<unsigned>(_mm_movemask_epi8(v));
}
#else
constexpr std::size_t kWidth = 16;
#endif
static_assert(kWidth <= kEscapeSlack);

namespace {

constexpr std::string_view kLineSeparator = "\\u2028";
constexpr std::string_view kParagraphSeparator = "\\u2029";

// The bytes a scan must stop at: every escaped ASCII byte and 0xE2, the lead
// byte of U+2028 and U+2029; with `stop_at_non_ascii`, every byte >= 0x80.
class Scanner {
 public:
  Scanner(const EscapeRules& rules, bool stop_at_non_ascii)
      : stop_at_non_ascii_(stop_at_non_ascii) {
    for (std::size_t b = 0; b < 128; ++b)
      stop_[b] = !rules.ascii[b].empty();
    for (std::size_t b = 128; b < 256; ++b)
      stop_[b] = stop_at_non_ascii || b == 0xE2;
#if defined(BZ_VECTOR)
    // Control bytes are tested as one range; the other stops one by one.
    for (std::size_t b = 0x20; b < 128; ++b) {
      if (stop_[b])
        specials_[special_count_++] = Set1(static_cast<char>(b));
    }
    controls_all_stop_ = true;
    for (std::size_t b = 0; b < 0x20; ++b)
      controls_all_stop_ = controls_all_stop_ && stop_[b];
    if (!controls_all_stop_) {
      for (std::size_t b = 0; b < 0x20; ++b) {
        if (stop_[b])
          specials_[special_count_++] = Set1(static_cast<char>(b));
      }
    }
#endif
  }

  // One bit per byte of the kWidth at `data` that needs attention.
  unsigned BlockMask(const unsigned char* data) const {
#if defined(BZ_VECTOR)
    const Vector block = Load(data);
    Vector hits = Equal(block, Set1(static_cast<char>(0xE2)));
    if (controls_all_stop_)
      hits = Or(hits, Equal(MinUnsigned(block, Set1(0x1F)), block));
    for (int i = 0; i < special_count_; ++i)
      hits = Or(hits, Equal(block, specials_[i]));
    unsigned mask = MoveMask(hits);
    if (stop_at_non_ascii_)
      mask |= MoveMask(block);
    return mask;
#else
    unsigned mask = 0;
    for (unsigned i = 0; i < kWidth; ++i)
      mask |= stop_[data[i]] ? 1u << i : 0u;
    return mask;
#endif
  }

 private:
  bool stop_[256] = {};
  bool stop_at_non_ascii_;
#if defined(BZ_VECTOR)
  Vector specials_[160];
  int special_count_ = 0;
  bool controls_all_stop_ = false;
#endif
};

// Every replacement padded to eight bytes, so the writer stores a whole slot
// and moves on by the replacement's length.
struct Replacements {
  explicit Replacements(const EscapeRules& rules) {
    for (std::size_t b = 0; b < 128; ++b)
      Set(ascii[b], ascii_length[b], rules.ascii[b]);
    Set(invalid, invalid_length, rules.invalid_byte);
    Set(line, line_length, kLineSeparator);
    Set(paragraph, paragraph_length, kParagraphSeparator);
  }
  static void Set(char (&slot)[8], unsigned char& length, std::string_view text) {
    if (!text.empty())
      std::memcpy(slot, text.data(), text.size());
    length = static_cast<unsigned char>(text.size());
  }
  char ascii[128][8] = {};
  unsigned char ascii_length[128] = {};
  char invalid[8] = {};
  unsigned char invalid_length = 0;
  char line[8] = {}, paragraph[8] = {};
  unsigned char line_length = 0, paragraph_length = 0;
};

struct Counter {
  std::size_t size = 0;
  void Block(const unsigned char*) { size += kWidth; }
  void BlockPrefix(const unsigned char*, std::size_t length) { size += length; }
  void Bytes(const unsigned char*, std::size_t length) { size += length; }
  void Slot(const char*, unsigned char length) { size += length; }
};

// Writes into a buffer with kEscapeSlack bytes to spare past the end, so that
// whole blocks and slots can be stored without measuring them first.
struct Writer {
  char* out;
  void Block(const unsigned char* data) {
    std::memcpy(out, data, kWidth);
    out += kWidth;
  }
  // Stores the whole block but keeps only its first `length` bytes.
  void BlockPrefix(const unsigned char* data, std::size_t length) {
    Block(data);
    out -= kWidth - length;
  }
  void Bytes(const unsigned char* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
      out[i] = static_cast<char>(data[i]);
    out += length;
  }
  void Slot(const char* slot, unsigned char length) {
    std::memcpy(out, slot, 8);
    out += length;
  }
};

bool IsSeparator(const unsigned char* data, std::size_t pos, std::size_t size) {
  return pos + 2 < size && data[pos] == 0xE2 && data[pos + 1] == 0x80 &&
         (data[pos + 2] == 0xA8 || data[pos + 2] == 0xA9);
}

// Handles the character at `pos` and returns the position after it.
template <typename Sink>
std::size_t Step(std::string_view text,
                 const Replacements& replacements,
                 bool valid,
                 std::size_t pos,
                 Sink& sink) {
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char byte = data[pos];
  if (byte < 0x80) {
    if (replacements.ascii_length[byte] != 0)
      sink.Slot(replacements.ascii[byte], replacements.ascii_length[byte]);
    else
      sink.Bytes(data + pos, 1);
    return pos + 1;
  }
  if (IsSeparator(data, pos, text.size())) {
    if (data[pos + 2] == 0xA8)
      sink.Slot(replacements.line, replacements.line_length);
    else
      sink.Slot(replacements.paragraph, replacements.paragraph_length);
    return pos + 3;
  }
  if (valid) {
    sink.Bytes(data + pos, 1);
    return pos + 1;
  }
  const std::size_t length = Utf8SequenceLength(text, pos);
  if (length == 0) {
    sink.Slot(replacements.invalid, replacements.invalid_length);
    return pos + 1;
  }
  sink.Bytes(data + pos, length);
  return pos + length;
}

// Blocks of kWidth bytes that need nothing go through whole; at a byte that needs
// attention the plain bytes before it go through, the character there is
// handled, and the next block starts right after it.
template <typename Sink>
void Escape(std::string_view text,
            const Replacements& replacements,
            const Scanner& scanner,
            bool valid,
            Sink& sink) {
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t pos = 0;
  while (pos + kWidth <= size) {
    const unsigned mask = scanner.BlockMask(data + pos);
    if (mask == 0) {
      sink.Block(data + pos);
      pos += kWidth;
      continue;
    }
    const std::size_t plain = static_cast<std::size_t>(__builtin_ctz(mask));
    sink.BlockPrefix(data + pos, plain);
    pos = Step(text, replacements, valid, pos + plain, sink);
  }
  while (pos < size)
    pos = Step(text, replacements, valid, pos, sink);
}

}  // namespace

// The escaped size of `text` by `rules`; `valid` says whether it is valid UTF-8.
std::size_t CountEscaped(std::string_view text, const EscapeRules& rules, bool valid) {
  const Scanner scanner(rules, !valid);
  const Replacements replacements(rules);
  Counter counter;
  Escape(text, replacements, scanner, valid, counter);
  return counter.size;
}

// Writes the escaped text at `out`, which has kEscapeSlack bytes to spare.
void WriteEscaped(char* out, std::string_view text, const EscapeRules& rules, bool valid) {
  const Scanner scanner(rules, !valid);
  const Replacements replacements(rules);
  Writer writer{out};
  Escape(text, replacements, scanner, valid, writer);
}

}  // namespace bz::BZ_ESCAPE_ENGINE

#undef BZ_VECTOR
