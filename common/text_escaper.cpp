#include "common/text_escaper.h"

#include <cstring>

#include "common/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bz {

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
#if defined(__SSE2__)
    // Control bytes are tested as one range; the other stops one by one.
    for (std::size_t b = 0x20; b < 128; ++b) {
      if (stop_[b])
        specials_[special_count_++] = _mm_set1_epi8(static_cast<char>(b));
    }
    controls_all_stop_ = true;
    for (std::size_t b = 0; b < 0x20; ++b)
      controls_all_stop_ = controls_all_stop_ && stop_[b];
    if (!controls_all_stop_) {
      for (std::size_t b = 0; b < 0x20; ++b) {
        if (stop_[b])
          specials_[special_count_++] = _mm_set1_epi8(static_cast<char>(b));
      }
    }
#endif
  }

  // The first position at or after `pos` that needs attention, or `size`.
  std::size_t Next(const unsigned char* data, std::size_t pos, std::size_t size) const {
#if defined(__SSE2__)
    const __m128i lead = _mm_set1_epi8(static_cast<char>(0xE2));
    const __m128i control_top = _mm_set1_epi8(0x1F);
    while (pos + 16 <= size) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
      __m128i hits = _mm_cmpeq_epi8(block, lead);
      if (controls_all_stop_)
        hits = _mm_or_si128(hits, _mm_cmpeq_epi8(_mm_min_epu8(block, control_top), block));
      for (int i = 0; i < special_count_; ++i)
        hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, specials_[i]));
      int mask = _mm_movemask_epi8(hits);
      if (stop_at_non_ascii_)
        mask |= _mm_movemask_epi8(block);
      if (mask != 0)
        return pos + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
      pos += 16;
    }
#endif
    while (pos < size && !stop_[data[pos]])
      ++pos;
    return pos;
  }

 private:
  bool stop_[256] = {};
  bool stop_at_non_ascii_;
#if defined(__SSE2__)
  __m128i specials_[160];
  int special_count_ = 0;
  bool controls_all_stop_ = false;
#endif
};

struct Counter {
  std::size_t size = 0;
  void Copy(const unsigned char*, std::size_t length) { size += length; }
  void Put(std::string_view text) { size += text.size(); }
};

struct Writer {
  char* out;
  void Copy(const unsigned char* data, std::size_t length) {
    std::memcpy(out, data, length);
    out += length;
  }
  void Put(std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    out += text.size();
  }
};

bool IsSeparator(const unsigned char* data, std::size_t pos, std::size_t size) {
  return pos + 2 < size && data[pos] == 0xE2 && data[pos + 1] == 0x80 &&
         (data[pos + 2] == 0xA8 || data[pos + 2] == 0xA9);
}

template <typename Sink>
void Escape(std::string_view text,
            const EscapeRules& rules,
            const Scanner& scanner,
            bool valid,
            Sink& sink) {
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  // Bytes that stand for themselves gather in a run, copied at once when an
  // escape or a replacement interrupts it.
  std::size_t run = 0;
  std::size_t pos = scanner.Next(data, 0, size);
  while (pos < size) {
    const unsigned char byte = data[pos];
    if (byte < 0x80) {
      sink.Copy(data + run, pos - run);
      sink.Put(rules.ascii[byte]);
      run = pos = pos + 1;
    } else if (IsSeparator(data, pos, size)) {
      sink.Copy(data + run, pos - run);
      sink.Put(data[pos + 2] == 0xA8 ? kLineSeparator : kParagraphSeparator);
      run = pos = pos + 3;
    } else if (valid) {
      pos += 1;
    } else {
      // Walk a stretch of non-ASCII text here rather than rescanning per byte.
      while (pos < size && data[pos] >= 0x80 && !IsSeparator(data, pos, size)) {
        const std::size_t length = Utf8SequenceLength(text, pos);
        if (length == 0) {
          sink.Copy(data + run, pos - run);
          sink.Put(rules.invalid_byte);
          run = pos = pos + 1;
        } else {
          pos += length;
        }
      }
    }
    pos = scanner.Next(data, pos, size);
  }
  sink.Copy(data + run, size - run);
}

}  // namespace

EscapePlan PlanEscape(std::string_view text, const EscapeRules& rules) {
  EscapePlan plan;
  plan.valid_utf8 = IsValidUtf8(text);
  Scanner scanner(rules, !plan.valid_utf8);
  Counter counter;
  Escape(text, rules, scanner, plan.valid_utf8, counter);
  plan.size = counter.size;
  return plan;
}

void AppendPlanned(std::string& out,
                   std::string_view text,
                   const EscapeRules& rules,
                   const EscapePlan& plan) {
  Scanner scanner(rules, !plan.valid_utf8);
  const std::size_t start = out.size();
  out.resize(start + plan.size);
  Writer writer{out.data() + start};
  Escape(text, rules, scanner, plan.valid_utf8, writer);
}

void AppendEscaped(std::string& out,
                   std::string_view text,
                   const EscapeRules& rules,
                   std::size_t reserve_after) {
  const EscapePlan plan = PlanEscape(text, rules);
  out.reserve(out.size() + plan.size + reserve_after);
  AppendPlanned(out, text, rules, plan);
}

}  // namespace bz
