/*
 * Appends escaped text to a string in two passes: planning finds the invalid UTF-8 and counts the
 * output bytes, then writing fills room sized from that count. Both passes go to the AVX2 engine
 * or to the baseline one. A plan fits only the text and rules it was made from, so whoever plans
 * and appends separately must pass the same ones again.
 */
#include "common/text_escaper.h"

#include <algorithm>

#include "common/utf8.h"

// Names the namespace for the engine included next, which gives the baseline:: functions called
// below.
#define BZ_ESCAPE_ENGINE baseline
#include "common/escape_engine.h"
#undef BZ_ESCAPE_ENGINE

namespace bz {

#if defined(BZ_HAVE_AVX2_ESCAPE_ENGINE)
namespace avx2 {
std::size_t CountEscaped(std::string_view text, const EscapeRules& rules, const std::vector<TextStretch>& invalid);
void WriteEscaped(char* out, std::string_view text, const EscapeRules& rules, const std::vector<TextStretch>& invalid);
}  // namespace avx2
#endif

namespace {

// Decided once: the processor does not change under the program.
bool UseAvx2() {
#if defined(BZ_HAVE_AVX2_ESCAPE_ENGINE)
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
#else
  return false;
#endif
}

EscapeEngine BestEngine() {
  return UseAvx2() ? EscapeEngine::kAvx2 : EscapeEngine::kBaseline;
}

std::size_t CountEscaped(EscapeEngine engine,
                         std::string_view text,
                         const EscapeRules& rules,
                         const std::vector<TextStretch>& invalid) {
#if defined(BZ_HAVE_AVX2_ESCAPE_ENGINE)
  if (engine == EscapeEngine::kAvx2)
    return avx2::CountEscaped(text, rules, invalid);
#endif
  (void)engine;
  return baseline::CountEscaped(text, rules, invalid);
}

void WriteEscaped(EscapeEngine engine,
                  char* out,
                  std::string_view text,
                  const EscapeRules& rules,
                  const std::vector<TextStretch>& invalid) {
#if defined(BZ_HAVE_AVX2_ESCAPE_ENGINE)
  if (engine == EscapeEngine::kAvx2)
    return avx2::WriteEscaped(out, text, rules, invalid);
#endif
  (void)engine;
  baseline::WriteEscaped(out, text, rules, invalid);
}

EscapePlan PlanWith(EscapeEngine engine, std::string_view text, const EscapeRules& rules) {
  EscapePlan plan;
  // Valid text skips the search and leaves the list of stretches empty.
  if (!IsValidUtf8(text))
    plan.invalid_stretches = InvalidStretches(text);
  plan.size = CountEscaped(engine, text, rules, plan.invalid_stretches);
  return plan;
}

void AppendPlannedWith(EscapeEngine engine,
                       std::string& out,
                       std::string_view text,
                       const EscapeRules& rules,
                       const EscapePlan& plan) {
  // Kept as an offset, since the resize may move the string's storage.
  const std::size_t start = out.size();
  // Room for the writer's whole-block and whole-slot stores past the end.
  out.resize(start + plan.size + kEscapeSlack);
  WriteEscaped(engine, out.data() + start, text, rules, plan.invalid_stretches);
  // Cuts the slack off again: with 10 bytes in `out` and a plan of 5, writing starts at 10 and the
  // string ends at 15.
  out.resize(start + plan.size);
}

}  // namespace

EscapePlan PlanEscape(std::string_view text, const EscapeRules& rules) {
  return PlanWith(BestEngine(), text, rules);
}

void AppendPlanned(std::string& out,
                   std::string_view text,
                   const EscapeRules& rules,
                   const EscapePlan& plan) {
  AppendPlannedWith(BestEngine(), out, text, rules, plan);
}

void AppendEscaped(std::string& out,
                   std::string_view text,
                   const EscapeRules& rules,
                   std::size_t reserve_after) {
  const EscapePlan plan = PlanEscape(text, rules);
  // The larger of the two is enough, not their sum: the slack is cut off after writing, so what
  // the caller appends next can use the same room.
  out.reserve(out.size() + plan.size + std::max(reserve_after, kEscapeSlack));
  AppendPlanned(out, text, rules, plan);
}

bool HasEscapeEngine(EscapeEngine engine) {
  return engine == EscapeEngine::kBaseline || UseAvx2();
}

// The engine is used as given, so ask HasEscapeEngine first: AVX2 code cannot run on a processor
// without it.
void AppendEscapedWith(EscapeEngine engine,
                       std::string& out,
                       std::string_view text,
                       const EscapeRules& rules) {
  const EscapePlan plan = PlanWith(engine, text, rules);
  out.reserve(out.size() + plan.size + kEscapeSlack);
  AppendPlannedWith(engine, out, text, rules, plan);
}

}  // namespace bz
