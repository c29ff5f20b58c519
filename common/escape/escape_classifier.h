// Finds, a block at a time, the bytes of a valid UTF-8 text that need
// escaping, and how much longer a block's escaped form is. Part of
// escape_engine.h; include nowhere else.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/escape/escape_vector.h"
#include "common/escape/text_escaper.h"

namespace bz::BZ_ESCAPE_ENGINE {

namespace {

// Escaping U+2028 or U+2029 turns their three bytes into six.
constexpr std::ptrdiff_t kSeparatorGrowth = 3;

// The first byte of each E2 80 A8 (U+2028) and E2 80 A9 (U+2029) in the block
// `block` loaded from `data`. Reads two bytes past the block.
inline Mask SeparatorLeads(const unsigned char* data, Vector block) {
  return EqualMask(block, Set1(0xE2)) & EqualMask(Load(data + 1), Set1(0x80)) &
         EqualMask(Or(Load(data + 2), Set1(0x01)), Set1(0xA9));
}

// What a block holds for the writer: a bit for each byte to stop at, and
// for the first bytes of the next block that must be stopped at too.
struct BlockScan {
  Mask stops = 0;
  Mask carry = 0;
  // Those of `stops` that are short escapes (see IsShortEscape).
  Mask shorts = 0;
};

// The writer stops at all three bytes of U+2028 and U+2029: the first two
// are dropped and the last replaced, so that every stop is one byte and the
// writer never has to look at a byte to know where the next plain bytes
// begin. A separator that begins in the last two bytes ends in the next
// block.
inline BlockScan SeparatorStops(Mask leads) {
  const Mask last_two = leads >> (kWidth - 2);
  return {(leads | leads << 1 | leads << 2) & kAllBytes, last_two | last_two >> 1, 0};
}

// A short escape is a backslash and one character: the byte itself or, for a
// control byte, one that the rules name (\n for a line feed). Such escapes
// are most of what prose needs, and a block holding no other can be written
// without a branch (short_escape_writer.h).
inline bool IsShortEscape(const EscapeRules& rules, std::size_t byte) {
  const std::string_view text = rules.ascii[byte];
  return text.size() == 2 && text[0] == '\\' &&
         (byte < 16 || static_cast<unsigned char>(text[1]) == byte);
}

#if defined(BZ_HAVE_SHUFFLE)
// A byte is looked up by its low four bits in a table whose bits stand for
// its high four bits. Each class of bytes, by how many bytes their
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

  // The stops of the block at `data` among the bytes in `keep`. Reads two
  // bytes past the block.
  BlockScan Scan(const unsigned char* data, Mask keep) const {
    const Vector block = Load(data);
    const Vector high = Lookup(high_, HighNibbles(block));
    const Vector low = LowNibbles(block);
    BlockScan scan = SeparatorStops(SeparatorLeads(data, block) & keep);
    scan.stops |= NonZeroAndMask(Lookup(any_, low), high) & keep;
    scan.shorts = NonZeroAndMask(Lookup(shorts_, low), high);
    return scan;
  }

  // How many bytes longer the escaped block at `data` is, counting only the
  // bytes in `keep`. Reads two bytes past the block.
  std::ptrdiff_t Growth(const unsigned char* data, Mask keep) const {
    const Vector block = Load(data);
    const Vector high = Lookup(high_, HighNibbles(block));
    const Vector low = LowNibbles(block);
    std::ptrdiff_t growth = kSeparatorGrowth * Popcount(SeparatorLeads(data, block) & keep);
    for (int c = 0; c < class_count_; ++c)
      growth += deltas_[c] * Popcount(NonZeroAndMask(Lookup(tables_[c], low), high) & keep);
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

  Vector any_;
  Vector shorts_;
  Vector high_;
  Vector tables_[kMaxClasses];
  std::ptrdiff_t deltas_[kMaxClasses] = {};
  int class_count_ = 0;
};
#else
// Without a byte shuffle, each escaped byte is compared for. The escaped
// bytes are grouped by how many bytes their replacement adds, so that the
// growth of a block is a few popcounts.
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

  // The stops of the block at `data` among the bytes in `keep`; this build
  // takes no stop as a short escape. Reads two bytes past the block.
  BlockScan Scan(const unsigned char* data, Mask keep) const {
    const Vector block = Load(data);
    Vector hits = Set1(0);
    for (int g = 0; g < group_count_; ++g)
      hits = Or(hits, GroupHits(groups_[g], block));
    BlockScan scan = SeparatorStops(SeparatorLeads(data, block) & keep);
    scan.stops |= MoveMask(hits) & keep;
    return scan;
  }

  // How many bytes longer the escaped block at `data` is, counting only the
  // bytes in `keep`. Reads two bytes past the block.
  std::ptrdiff_t Growth(const unsigned char* data, Mask keep) const {
    const Vector block = Load(data);
    std::ptrdiff_t growth = kSeparatorGrowth * Popcount(SeparatorLeads(data, block) & keep);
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

}  // namespace

}  // namespace bz::BZ_ESCAPE_ENGINE
