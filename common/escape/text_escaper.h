// The engine behind the JSON text and script literal encoders: copies runs
// that need no escape in bulk, escapes the ASCII bytes its rules name and
// U+2028/U+2029, and replaces each invalid UTF-8 byte. The output buffer is
// sized once, from a counting pass, so large texts are never copied twice.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.h"

namespace bz {

// Bytes the writer may store past the end of the escaped text: it copies
// whole blocks and whole padded replacements.
inline constexpr std::size_t kEscapeSlack = 64;

struct EscapeRules {
  // What each ASCII byte becomes; an empty view leaves the byte as it is.
  std::array<std::string_view, 128> ascii{};
  // What a byte that is not part of valid UTF-8 becomes.
  std::string_view invalid_byte;
};

// Appends `text`, escaped by `rules`, to `out`, growing `out` exactly once and
// leaving room for `reserve_after` more bytes.
void AppendEscaped(std::string& out,
                   std::string_view text,
                   const EscapeRules& rules,
                   std::size_t reserve_after = 0);

// What escaping a text takes: its escaped size and where it is not valid
// UTF-8, found once for both passes.
struct EscapePlan {
  std::size_t size = 0;
  std::vector<TextStretch> invalid_stretches;
};
EscapePlan PlanEscape(std::string_view text, const EscapeRules& rules);

// Appends the escaped text by a plan made for it, into room the caller reserved.
void AppendPlanned(std::string& out,
                   std::string_view text,
                   const EscapeRules& rules,
                   const EscapePlan& plan);

// The builds of the engine: the program uses the best one the processor has,
// and tests hold each to the same output.
enum class EscapeEngine { kBaseline, kAvx2, kAvx512 };
bool HasEscapeEngine(EscapeEngine engine);
// AppendEscaped through `engine`, which the processor must have.
void AppendEscapedWith(EscapeEngine engine,
                       std::string& out,
                       std::string_view text,
                       const EscapeRules& rules,
                       std::size_t reserve_after = 0);

}  // namespace bz
