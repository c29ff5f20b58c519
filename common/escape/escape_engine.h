// The escaping engine, built once for each instruction set the program
// dispatches on: the including file names the namespace (BZ_ESCAPE_ENGINE)
// and its compiler flags choose the block width. Include nowhere else.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/escape/escape_classifier.h"
#include "common/escape/escape_vector.h"
#include "common/escape/short_escape_writer.h"
#include "common/escape/text_escaper.h"
#include "common/utf8.h"

namespace bz::BZ_ESCAPE_ENGINE {

static_assert(kWidth <= kEscapeSlack);

namespace {

constexpr std::string_view kLineSeparator = "\\u2028";
constexpr std::string_view kParagraphSeparator = "\\u2029";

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
      growth += classifier_.Growth(data, kAllBytes);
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
            [[maybe_unused]] const EscapeRules& rules)
      : out_(out),
        classifier_(classifier),
        replacements_(replacements)
#if defined(BZ_HAVE_SHUFFLE)
        ,
        short_escapes_(rules)
#endif
  {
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
    const auto write_block = [&](const unsigned char* block, Mask stops, Mask shorts) {
#if defined(BZ_HAVE_SHUFFLE)
      if ((stops & ~shorts) == 0) {
        short_escapes.Write(block, stops, out);
        return;
      }
#endif
      (void)shorts;
      Block(replacements, block, block + kWidth, stops, out);
    };
    Mask carried = 0;  // stops that the last block passed on
    // Two blocks at a time, so that a text with long stretches that need no
    // escape is copied without a test per block, which prose would make
    // unpredictable.
    for (; end - data >= static_cast<std::ptrdiff_t>(3 * kWidth); data += 2 * kWidth) {
      const BlockScan first = classifier.Scan(data, kAllBytes);
      const BlockScan second = classifier.Scan(data + kWidth, kAllBytes);
      const Mask first_stops = first.stops | carried;
      const Mask second_stops = second.stops | first.carry;
      carried = second.carry;
      if ((first_stops | second_stops) == 0) {
        Store(out, Load(data));
        Store(out + kWidth, Load(data + kWidth));
        out += 2 * kWidth;
        continue;
      }
      write_block(data, first_stops, first.shorts);
      write_block(data + kWidth, second_stops, second.shorts);
    }
    for (; end - data >= static_cast<std::ptrdiff_t>(2 * kWidth); data += kWidth) {
      const BlockScan scan = classifier.Scan(data, kAllBytes);
      write_block(data, scan.stops | carried, scan.shorts);
      carried = scan.carry;
    }
    const StagedTail tail(data, static_cast<std::size_t>(end - data));
    for (std::size_t at = 0; at < tail.size(); at += kWidth) {
      const std::size_t length = std::min(kWidth, tail.size() - at);
      const BlockScan scan = classifier.Scan(tail.data() + at, FirstBytes(length));
      Block(replacements, tail.data() + at, tail.data() + at + length, scan.stops | carried, out);
      carried = scan.carry;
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
                    Mask stops,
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
                                     Mask& stops,
                                     char*& out) {
    const std::size_t found = stops != 0;
    const unsigned char* at = data + std::min<std::ptrdiff_t>(std::countr_zero(stops), end - data);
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
#undef BZ_HAVE_EXPAND
