// The escaping engine, built once for each instruction set the program
// dispatches on: the including file names the namespace (BZ_ESCAPE_ENGINE)
// and its compiler flags choose the block width. Include nowhere else.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/text_escaper.h"
#include "common/utf8.h"

#if defined(__AVX2__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bz::BZ_ESCAPE_ENGINE {

#if defined(__AVX2__)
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
inline Vector Equal(Vector a, Vector b) {
  return _mm256_cmpeq_epi8(a, b);
}
inline Vector Or(Vector a, Vector b) {
  return _mm256_or_si256(a, b);
}
inline Vector And(Vector a, Vector b) {
  return _mm256_and_si256(a, b);
}
inline Vector MinUnsigned(Vector a, Vector b) {
  return _mm256_min_epu8(a, b);
}
inline unsigned MoveMask(Vector v) {
  return static_cast<unsigned>(_mm256_movemask_epi8(v));
}
// Looks up each byte's low four bits in a 16-byte table.
#define BZ_HAVE_SHUFFLE 1
inline Vector Lookup(Vector table, Vector nibbles) {
  return _mm256_shuffle_epi8(table, nibbles);
}
inline Vector HighNibbles(Vector v) {
  return _mm256_and_si256(_mm256_srli_epi16(v, 4), Set1(0x0F));
}
// Puts byte i of the first eight of `bytes` where `indices` has i, and a
// backslash where it has 0x80.
inline __m128i SpreadWithBackslashes(__m128i bytes, __m128i indices) {
  return _mm_blendv_epi8(_mm_shuffle_epi8(bytes, indices), _mm_set1_epi8('\\'), indices);
}
inline Vector Table(const unsigned char (&entries)[16]) {
  const Vector half =
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(entries)));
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
inline Vector And(Vector a, Vector b) {
  return _mm_and_si128(a, b);
}
inline Vector MinUnsigned(Vector a, Vector b) {
  return _mm_min_epu8(a, b);
}
inline unsigned MoveMask(Vector v) {
  return static_cast<unsigned>(_mm_movemask_epi8(v));
}
#else
// Plain bytes, for processors the program has no vector build for; the
// compiler may still vectorise these loops.
constexpr std::size_t kWidth = 16;
struct Vector {
  unsigned char bytes[kWidth];
};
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
inline Vector And(Vector a, Vector b) {
  return Each(a, b, [](unsigned x, unsigned y) { return x & y; });
}
inline Vector MinUnsigned(Vector a, Vector b) {
  return Each(a, b, [](unsigned x, unsigned y) { return x < y ? x : y; });
}
inline unsigned MoveMask(Vector v) {
  unsigned mask = 0;
  for (std::size_t i = 0; i < kWidth; ++i)
    mask |= static_cast<unsigned>(v.bytes[i] >> 7) << i;
  return mask;
}
#endif
static_assert(kWidth <= kEscapeSlack);

namespace {

constexpr std::string_view kLineSeparator = "\\u2028";
constexpr std::string_view kParagraphSeparator = "\\u2029";
// Escaping U+2028 or U+2029 turns their three bytes into six.
constexpr std::ptrdiff_t kSeparatorGrowth = 3;

// A mask with a bit for each of the first `count` bytes of a block.
constexpr unsigned FirstBytes(std::size_t count) {
  return count >= kWidth ? (kWidth == 32 ? ~0u : (1u << kWidth) - 1) : (1u << count) - 1;
}

// The stops of a block, without those that run past it.
unsigned InBlock(std::uint64_t stops) {
  return static_cast<unsigned>(stops & FirstBytes(kWidth));
}

int Popcount(unsigned mask) {
  return __builtin_popcount(mask);
}

// The first byte of each E2 80 A8 (U+2028) and E2 80 A9 (U+2029) in the block
// `block` loaded from `data`. Reads two bytes past the block.
inline unsigned Separators(const unsigned char* data, Vector block) {
  const Vector lead = Equal(block, Set1(0xE2));
  const Vector second = Equal(Load(data + 1), Set1(0x80));
  const Vector third = Equal(Or(Load(data + 2), Set1(0x01)), Set1(0xA9));
  return MoveMask(And(lead, And(second, third)));
}

// The writer stops at all three bytes of U+2028 and U+2029: the first two
// are dropped and the last replaced, so that every stop is one byte and the
// writer never has to look at a byte to know where the next plain bytes
// begin. The stops may run two bits past the block.
inline std::uint64_t SeparatorStops(unsigned leads) {
  const std::uint64_t bits = leads;
  return bits | bits << 1 | bits << 2;
}

#if defined(BZ_HAVE_SHUFFLE)
// A short escape is a backslash and one character: the byte itself or, for a
// control byte, one that the rules name (\n for a line feed). Such escapes
// are most of what prose needs, and a block holding no other can be written
// with a few shuffles.
bool IsShortEscape(const EscapeRules& rules, std::size_t byte) {
  const std::string_view text = rules.ascii[byte];
  return text.size() == 2 && text[0] == '\\' &&
         (byte < 16 || static_cast<unsigned char>(text[1]) == byte);
}

// Finds, a block at a time, the bytes a valid UTF-8 text needs escaped: the
// ASCII bytes the rules name, and the first byte of each U+2028 and U+2029.
// A byte is looked up by its low four bits in a table whose bits stand for
// its high four bits; each class of bytes, by how many bytes their
// replacement adds, has its own table, so that the growth of a block is a
// few popcounts.
class Classifier {
 public:
  explicit Classifier(const EscapeRules& rules) {
    unsigned char any[16] = {};
    unsigned char shorts[16] = {};
    unsigned char by_class[kMaxClasses][16] = {};
    for (std::size_t b = 0; b < 128; ++b) {
      if (rules.ascii[b].empty())
        continue;
      const auto bit = static_cast<unsigned char>(1u << (b >> 4));
      any[b & 15] |= bit;
      if (IsShortEscape(rules, b))
        shorts[b & 15] |= bit;
      by_class[ClassFor(static_cast<std::ptrdiff_t>(rules.ascii[b].size()) - 1)][b & 15] |= bit;
    }
    unsigned char high[16] = {};
    for (std::size_t h = 0; h < 8; ++h)
      high[h] = static_cast<unsigned char>(1u << h);
    any_ = Table(any);
    shorts_ = Table(shorts);
    high_ = Table(high);
    for (int c = 0; c < class_count_; ++c)
      tables_[c] = Table(by_class[c]);
  }

  // A bit for each byte of the block at `data` to stop at, among `keep`,
  // and for the bytes just past it that end U+2028 or U+2029. Reads two
  // bytes past the block.
  std::uint64_t Stops(const unsigned char* data, unsigned keep) const {
    const Vector block = Load(data);
    const Vector high = Lookup(high_, HighNibbles(block));
    const Vector low = And(block, Set1(0x0F));
    return (Hits(any_, low, high) & keep) | SeparatorStops(Separators(data, block) & keep);
  }

  // Stops as above, with those that are short escapes.
  struct Scan {
    std::uint64_t stops;
    unsigned shorts;
  };
  Scan StopsAndShorts(const unsigned char* data, unsigned keep) const {
    const Vector block = Load(data);
    const Vector high = Lookup(high_, HighNibbles(block));
    const Vector low = And(block, Set1(0x0F));
    return {(Hits(any_, low, high) & keep) | SeparatorStops(Separators(data, block) & keep),
            Hits(shorts_, low, high)};
  }

  // How many bytes longer the escaped block at `data` is, counting only the
  // bytes in `keep`. Reads two bytes past the block.
  std::ptrdiff_t Growth(const unsigned char* data, unsigned keep) const {
    const Vector block = Load(data);
    const Vector high = Lookup(high_, HighNibbles(block));
    const Vector low = And(block, Set1(0x0F));
    std::ptrdiff_t growth = kSeparatorGrowth * Popcount(Separators(data, block) & keep);
    for (int c = 0; c < class_count_; ++c)
      growth += deltas_[c] * Popcount(Hits(tables_[c], low, high) & keep);
    return growth;
  }

 private:
  // Replacements are at most eight bytes.
  static constexpr int kMaxClasses = 8;

  int ClassFor(std::ptrdiff_t delta) {
    for (int c = 0; c < class_count_; ++c) {
      if (deltas_[c] == delta)
        return c;
    }
    deltas_[class_count_] = delta;
    return class_count_++;
  }

  static unsigned Hits(Vector table, Vector low, Vector high) {
    return ~MoveMask(Equal(And(Lookup(table, low), high), Set1(0)));
  }

  Vector any_;
  Vector shorts_;
  Vector high_;
  Vector tables_[kMaxClasses];
  std::ptrdiff_t deltas_[kMaxClasses] = {};
  int class_count_ = 0;
};
#else
// Finds, a block at a time, the bytes a valid UTF-8 text needs escaped: the
// ASCII bytes the rules name, and the first byte of each U+2028 and U+2029.
// The escaped bytes are grouped by how many bytes their replacement adds, so
// that the growth of a block is a few popcounts.
class Classifier {
 public:
  explicit Classifier(const EscapeRules& rules) {
    std::size_t length[128];
    for (std::size_t b = 0; b < 128; ++b)
      length[b] = rules.ascii[b].size();
    // When every control byte is escaped they are caught as one range, with
    // the most common replacement length; those of another length are
    // counted again with the difference.
    bool all_controls = true;
    std::size_t controls_per_length[9] = {};
    for (std::size_t b = 0; b < 0x20; ++b) {
      all_controls = all_controls && length[b] != 0;
      ++controls_per_length[length[b] < 9 ? length[b] : 0];
    }
    std::size_t control_length = 1;
    for (std::size_t l = 1; l < 9; ++l) {
      if (controls_per_length[l] > controls_per_length[control_length])
        control_length = l;
    }
    if (all_controls)
      GroupFor(static_cast<std::ptrdiff_t>(control_length) - 1).controls = true;

    unsigned char members[kMaxGroups][128];
    for (std::size_t b = 0; b < 128; ++b) {
      if (length[b] == 0 || (all_controls && b < 0x20 && length[b] == control_length))
        continue;
      const std::size_t base = all_controls && b < 0x20 ? control_length : 1;
      Group& group =
          GroupFor(static_cast<std::ptrdiff_t>(length[b]) - static_cast<std::ptrdiff_t>(base));
      members[&group - groups_][group.count++] = static_cast<unsigned char>(b);
    }
    int next = 0;
    for (int g = 0; g < group_count_; ++g) {
      groups_[g].first = next;
      for (int i = 0; i < groups_[g].count; ++i)
        bytes_[next++] = Set1(members[g][i]);
    }
  }

  // A bit for each byte of the block at `data` to stop at, among `keep`.
  // Reads two bytes past the block.
  std::uint64_t Stops(const unsigned char* data, unsigned keep) const {
    const Vector block = Load(data);
    Vector hits = Set1(0);
    for (int g = 0; g < group_count_; ++g)
      hits = Or(hits, GroupHits(groups_[g], block));
    return (MoveMask(hits) & keep) | SeparatorStops(Separators(data, block) & keep);
  }

  // Stops as above; this build writes no stop as a short escape.
  struct Scan {
    std::uint64_t stops;
    unsigned shorts;
  };
  Scan StopsAndShorts(const unsigned char* data, unsigned keep) const {
    return {Stops(data, keep), 0};
  }

  // How many bytes longer the escaped block at `data` is, counting only the
  // bytes in `keep`. Reads two bytes past the block.
  std::ptrdiff_t Growth(const unsigned char* data, unsigned keep) const {
    const Vector block = Load(data);
    std::ptrdiff_t growth = kSeparatorGrowth * Popcount(Separators(data, block) & keep);
    for (int g = 0; g < group_count_; ++g)
      growth += groups_[g].delta * Popcount(MoveMask(GroupHits(groups_[g], block)) & keep);
    return growth;
  }

 private:
  // Replacements are at most eight bytes, so a group's delta is within ±7.
  static constexpr int kMaxGroups = 16;

  struct Group {
    std::ptrdiff_t delta = 0;
    bool controls = false;
    int first = 0;
    int count = 0;
  };

  Group& GroupFor(std::ptrdiff_t delta) {
    for (int g = 0; g < group_count_; ++g) {
      if (groups_[g].delta == delta)
        return groups_[g];
    }
    groups_[group_count_].delta = delta;
    return groups_[group_count_++];
  }

  Vector GroupHits(const Group& group, Vector block) const {
    Vector hits = group.controls ? Equal(MinUnsigned(block, Set1(0x1F)), block) : Set1(0);
    for (int i = 0; i < group.count; ++i)
      hits = Or(hits, Equal(block, bytes_[group.first + i]));
    return hits;
  }

  Group groups_[kMaxGroups];
  int group_count_ = 0;
  Vector bytes_[128];
};
#endif

#if defined(BZ_HAVE_SHUFFLE)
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

// Writes, without a branch, a block whose every stop is a short escape.
class ShortEscapeWriter {
 public:
  explicit ShortEscapeWriter(const EscapeRules& rules) {
    unsigned char second[16];
    for (std::size_t b = 0; b < 16; ++b) {
      second[b] = IsShortEscape(rules, b) ? static_cast<unsigned char>(rules.ascii[b][1])
                                          : static_cast<unsigned char>(b);
    }
    second_ = Table(second);
  }

  // Writes the block at `data`, every one of whose `stops` is a short escape.
  void Write(const unsigned char* data, unsigned stops, char*& out) const {
    const Vector block = Load(data);
    // Control bytes become the character their escape names.
    const Vector is_control = Equal(MinUnsigned(block, Set1(0x0F)), block);
    const Vector seconds = _mm256_blendv_epi8(block, Lookup(second_, block), is_control);
    // Each half of the block in both lanes: the low lane spreads its first
    // eight bytes, the high lane its last eight.
    const Vector halves[2] = {_mm256_permute2x128_si256(seconds, seconds, 0x00),
                              _mm256_permute2x128_si256(seconds, seconds, 0x11)};
    const Vector lane_offsets = _mm256_setr_epi64x(0, 0, 0x0808080808080808, 0x0808080808080808);
    for (int half = 0; half < 2; ++half) {
      const unsigned first = (stops >> (16 * half)) & 0xFF;
      const unsigned second = (stops >> (16 * half + 8)) & 0xFF;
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
  Vector second_;
};
#endif

// Every replacement padded to eight bytes, so the writer stores a whole slot
// and moves on by the replacement's length. The slots are those of the stops
// by their byte: the escaped ASCII bytes, and the three bytes of U+2028 and
// U+2029, of which only the last is written.
struct Replacements {
  explicit Replacements(const EscapeRules& rules) {
    for (std::size_t b = 0; b < 128; ++b)
      Set(slot[b], length[b], rules.ascii[b]);
    Set(slot[0xA8], length[0xA8], kLineSeparator);
    Set(slot[0xA9], length[0xA9], kParagraphSeparator);
    Set(invalid, invalid_length, rules.invalid_byte);
  }
  static void Set(char (&to)[8], unsigned char& to_length, std::string_view text) {
    if (!text.empty())
      std::memcpy(to, text.data(), text.size());
    to_length = static_cast<unsigned char>(text.size());
  }
  char slot[256][8] = {};
  unsigned char length[256] = {};
  char invalid[8] = {};
  unsigned char invalid_length = 0;
};

// The block loops read up to two blocks ahead; the last bytes of a stretch
// are staged here, after zeros, so that no read leaves the text.
class StagedTail {
 public:
  StagedTail(const unsigned char* data, std::size_t size) : size_(size) {
    std::memset(bytes_, 0, sizeof bytes_);
    if (size != 0)
      std::memcpy(bytes_, data, size);
  }
  const unsigned char* data() const { return bytes_; }
  std::size_t size() const { return size_; }

 private:
  unsigned char bytes_[3 * kWidth];
  std::size_t size_;
};

bool IsSeparator(const unsigned char* data, std::size_t pos, std::size_t size) {
  return pos + 2 < size && data[pos] == 0xE2 && data[pos + 1] == 0x80 &&
         (data[pos + 2] == 0xA8 || data[pos + 2] == 0xA9);
}

// Handles the character at `pos` of a text that may hold invalid UTF-8 and
// returns the position after it.
template <typename Sink>
std::size_t Step(std::string_view text,
                 const Replacements& replacements,
                 std::size_t pos,
                 Sink& sink) {
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char byte = data[pos];
  if (byte < 0x80) {
    if (replacements.length[byte] != 0)
      sink.Slot(replacements.slot[byte], replacements.length[byte]);
    else
      sink.Bytes(data + pos, 1);
    return pos + 1;
  }
  if (IsSeparator(data, pos, text.size())) {
    const unsigned char last = data[pos + 2];
    sink.Slot(replacements.slot[last], replacements.length[last]);
    return pos + 3;
  }
  const std::size_t length = Utf8SequenceLength(text, pos);
  if (length == 0) {
    sink.Slot(replacements.invalid, replacements.invalid_length);
    return pos + 1;
  }
  sink.Bytes(data + pos, length);
  return pos + length;
}

// How large the escaped text will be.
class CountPass {
 public:
  CountPass(const Classifier& classifier, const Replacements& replacements)
      : classifier_(classifier), replacements_(replacements) {}

  // [data, end) is valid UTF-8 and ends on a character's end.
  void Valid(const unsigned char* data, const unsigned char* end) {
    std::ptrdiff_t growth = end - data;
    for (; end - data >= static_cast<std::ptrdiff_t>(2 * kWidth); data += kWidth)
      growth += classifier_.Growth(data, FirstBytes(kWidth));
    const StagedTail tail(data, static_cast<std::size_t>(end - data));
    for (std::size_t at = 0; at < tail.size(); at += kWidth)
      growth += classifier_.Growth(tail.data() + at, FirstBytes(tail.size() - at));
    size_ += static_cast<std::size_t>(growth);
  }

  // text[pos, text.size()) holds invalid UTF-8; it is taken a character at a time.
  void Invalid(std::string_view text, std::size_t pos) {
    while (pos < text.size())
      pos = Step(text, replacements_, pos, *this);
  }

  void Bytes(const unsigned char*, std::size_t length) { size_ += length; }
  void Slot(const char*, unsigned char length) { size_ += length; }

  std::size_t size() const { return size_; }

 private:
  const Classifier& classifier_;
  const Replacements& replacements_;
  std::size_t size_ = 0;
};

// Writes the escaped text into a buffer with kEscapeSlack bytes to spare past
// its end, so that whole blocks and slots can be stored without measuring.
class WritePass {
 public:
  WritePass(char* out,
            const Classifier& classifier,
            const Replacements& replacements,
            const EscapeRules& rules)
      : out_(out),
        classifier_(classifier),
        replacements_(replacements)
#if defined(BZ_HAVE_SHUFFLE)
        ,
        short_escapes_(rules)
#endif
  {
    (void)rules;
  }

  // [data, end) is valid UTF-8 and ends on a character's end.
  void Valid(const unsigned char* data, const unsigned char* end) {
    // Kept in locals: a store through `out` could otherwise be taken to
    // change the members, and each would be read again after it.
    char* out = out_;
    const Classifier& classifier = classifier_;
    const Replacements& replacements = replacements_;
#if defined(BZ_HAVE_SHUFFLE)
    const ShortEscapeWriter& short_escapes = short_escapes_;
#endif
    const auto write_block = [&](const unsigned char* block, unsigned stops, unsigned shorts) {
#if defined(BZ_HAVE_SHUFFLE)
      if ((stops & ~shorts) == 0) {
        short_escapes.Write(block, stops, out);
        return;
      }
#endif
      (void)shorts;
      Block(replacements, block, block + kWidth, stops, out);
    };
    std::uint64_t carried = 0;  // stops past the last block
    // Two blocks at a time, so that a text with long stretches that need no
    // escape is copied without a test per block, which prose would make
    // unpredictable.
    for (; end - data >= static_cast<std::ptrdiff_t>(3 * kWidth); data += 2 * kWidth) {
      const Classifier::Scan first_scan = classifier.StopsAndShorts(data, FirstBytes(kWidth));
      const Classifier::Scan second_scan =
          classifier.StopsAndShorts(data + kWidth, FirstBytes(kWidth));
      const std::uint64_t first = first_scan.stops | carried;
      const std::uint64_t second = second_scan.stops | first >> kWidth;
      carried = second >> kWidth;
      if ((InBlock(first) | InBlock(second)) == 0) {
        Store(out, Load(data));
        Store(out + kWidth, Load(data + kWidth));
        out += 2 * kWidth;
        continue;
      }
      write_block(data, InBlock(first), first_scan.shorts);
      write_block(data + kWidth, InBlock(second), second_scan.shorts);
    }
    for (; end - data >= static_cast<std::ptrdiff_t>(2 * kWidth); data += kWidth) {
      const Classifier::Scan scan = classifier.StopsAndShorts(data, FirstBytes(kWidth));
      const std::uint64_t stops = scan.stops | carried;
      carried = stops >> kWidth;
      write_block(data, InBlock(stops), scan.shorts);
    }
    const StagedTail tail(data, static_cast<std::size_t>(end - data));
    for (std::size_t at = 0; at < tail.size(); at += kWidth) {
      const std::size_t length = std::min(kWidth, tail.size() - at);
      const std::uint64_t stops = classifier.Stops(tail.data() + at, FirstBytes(length)) | carried;
      carried = stops >> kWidth;
      Block(replacements, tail.data() + at, tail.data() + at + length, InBlock(stops), out);
    }
    out_ = out;
  }

  void Invalid(std::string_view text, std::size_t pos) {
    while (pos < text.size())
      pos = Step(text, replacements_, pos, *this);
  }

  void Bytes(const unsigned char* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
      out_[i] = static_cast<char>(data[i]);
    out_ += length;
  }
  void Slot(const char* slot, unsigned char length) {
    std::memcpy(out_, slot, 8);
    out_ += length;
  }

 private:
  // Writes the block [data, end) with the escapes at `stops`. Blocks with up
  // to two stops, the most common, take no branch.
  static void Block(const Replacements& replacements,
                    const unsigned char* data,
                    const unsigned char* end,
                    unsigned stops,
                    char*& out) {
    const unsigned char* run = data;  // the first byte not yet written
    run = Escape(replacements, data, end, run, stops, out);
    run = Escape(replacements, data, end, run, stops, out);
    while (stops != 0)
      run = Escape(replacements, data, end, run, stops, out);
    Escape(replacements, data, end, run, stops, out);
  }

  // Writes the plain bytes up to the first of `stops` and its replacement,
  // takes it out of `stops` and returns the position after it; with no stop
  // left, writes the plain bytes up to `end`. Every stretch of plain bytes is
  // shorter than a block, so it is stored as a whole block. Written without
  // conditions, which the compiler would turn into branches that the
  // processor cannot guess.
  static const unsigned char* Escape(const Replacements& replacements,
                                     const unsigned char* data,
                                     const unsigned char* end,
                                     const unsigned char* run,
                                     unsigned& stops,
                                     char*& out) {
    const std::size_t found = stops != 0;
    const unsigned char* at =
        data + __builtin_ctzll(std::uint64_t{stops} | std::uint64_t{1} << (end - data));
    stops &= stops - 1;
    Store(out, Load(run));
    out += at - run;
    const unsigned char byte = *at;
    std::memcpy(out, replacements.slot[byte], 8);
    out += replacements.length[byte] & (0 - found);
    return at + found;
  }

  char* out_;
  const Classifier& classifier_;
  const Replacements& replacements_;
#if defined(BZ_HAVE_SHUFFLE)
  const ShortEscapeWriter short_escapes_;
#endif
};

// Takes the text between the invalid stretches through the block loops,
// and only the stretches a character at a time.
template <typename Pass>
void Run(std::string_view text, const std::vector<TextStretch>& invalid, Pass& pass) {
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t pos = 0;
  for (const TextStretch& stretch : invalid) {
    pass.Valid(data + pos, data + stretch.begin);
    pass.Invalid(text.substr(0, stretch.end), stretch.begin);
    pos = stretch.end;
  }
  pass.Valid(data + pos, data + text.size());
}

}  // namespace

// The escaped size of `text` by `rules`; `invalid` holds every byte of it
// that is not valid UTF-8.
std::size_t CountEscaped(std::string_view text,
                         const EscapeRules& rules,
                         const std::vector<TextStretch>& invalid) {
  const Classifier classifier(rules);
  const Replacements replacements(rules);
  CountPass pass(classifier, replacements);
  Run(text, invalid, pass);
  return pass.size();
}

// Writes the escaped text at `out`, which has kEscapeSlack bytes to spare.
void WriteEscaped(char* out,
                  std::string_view text,
                  const EscapeRules& rules,
                  const std::vector<TextStretch>& invalid) {
  const Classifier classifier(rules);
  const Replacements replacements(rules);
  WritePass pass(out, classifier, replacements, rules);
  Run(text, invalid, pass);
}

}  // namespace bz::BZ_ESCAPE_ENGINE

#undef BZ_HAVE_SHUFFLE
