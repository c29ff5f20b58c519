#include "common/escape/text_escaper.h"

#include <algorithm>

#include "common/utf8.h"

#define BZ_ESCAPE_ENGINE baseline
#include "common/escape/escape_engine.h"
#undef BZ_ESCAPE_ENGINE

namespace bz {

// The other builds of the engine, each in a file of its own compiled for its
// instruction set (x86-64 only).
#if defined(BZ_HAVE_VECTOR_ESCAPE_ENGINES)
#define BZ_DECLARE_ESCAPE_ENGINE(name)                               \
  namespace name {                                                   \
  std::size_t CountEscaped(std::string_view text,                    \
                           const EscapeRules& rules,                 \
                           const std::vector<TextStretch>& invalid); \
  void WriteEscaped(char* out,                                       \
                    std::string_view text,                           \
                    const EscapeRules& rules,                        \
                    const std::vector<TextStretch>& invalid);        \
  }
BZ_DECLARE_ESCAPE_ENGINE(avx2)
BZ_DECLARE_ESCAPE_ENGINE(avx512)
#undef BZ_DECLARE_ESCAPE_ENGINE
#endif

namespace {

EscapeEngine FindBestEngine() {
#if defined(BZ_HAVE_VECTOR_ESCAPE_ENGINES)
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2") &&
      __builtin_cpu_supports("bmi2"))
    return EscapeEngine::kAvx512;
  if (__builtin_cpu_supports("avx2"))
    return EscapeEngine::kAvx2;
#endif
  return EscapeEngine::kBaseline;
}

// Decided once: the processor does not change under the program.
EscapeEngine BestEngine() {
  static const EscapeEngine best = FindBestEngine();
  return best;
}

// The two passes of one build of the engine.
struct EnginePasses {
  std::size_t (*count)(std::string_view text,
                       const EscapeRules& rules,
                       const std::vector<TextStretch>& invalid);
  void (*write)(char* out,
                std::string_view text,
                const EscapeRules& rules,
                const std::vector<TextStretch>& invalid);
};

EnginePasses PassesOf(EscapeEngine engine) {
  switch (engine) {
#if defined(BZ_HAVE_VECTOR_ESCAPE_ENGINES)
    case EscapeEngine::kAvx512:
      return {avx512::CountEscaped, avx512::WriteEscaped};
    case EscapeEngine::kAvx2:
      return {avx2::CountEscaped, avx2::WriteEscaped};
#endif
    default:
      return {baseline::CountEscaped, baseline::WriteEscaped};
  }
}

EscapePlan PlanWith(EscapeEngine engine, std::string_view text, const EscapeRules& rules) {
  EscapePlan plan;
  if (!IsValidUtf8(text))
    plan.invalid_stretches = InvalidStretches(text);
  plan.size = PassesOf(engine).count(text, rules, plan.invalid_stretches);
  return plan;
}

void AppendPlannedWith(EscapeEngine engine,
                       std::string& out,
                       std::string_view text,
                       const EscapeRules& rules,
                       const EscapePlan& plan) {
  const std::size_t start = out.size();
  // Room for the writer's whole-block and whole-slot stores past the end.
  const std::size_t room = start + plan.size + kEscapeSlack;
#if defined(__cpp_lib_string_resize_and_overwrite)
  // Every byte is written once, by the writer: a statement of many megabytes
  // is not zero-filled first.
  out.resize_and_overwrite(room, [&](char* data, std::size_t) {
    PassesOf(engine).write(data + start, text, rules, plan.invalid_stretches);
    return start + plan.size;
  });
#else
  out.resize(room);
  PassesOf(engine).write(out.data() + start, text, rules, plan.invalid_stretches);
  out.resize(start + plan.size);
#endif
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
  AppendEscapedWith(BestEngine(), out, text, rules, reserve_after);
}

bool HasEscapeEngine(EscapeEngine engine) {
  // The engines are listed from the narrowest; a processor that has one has
  // those before it.
  return static_cast<int>(engine) <= static_cast<int>(BestEngine());
}

void AppendEscapedWith(EscapeEngine engine,
                       std::string& out,
                       std::string_view text,
                       const EscapeRules& rules,
                       std::size_t reserve_after) {
  const EscapePlan plan = PlanWith(engine, text, rules);
  out.reserve(out.size() + plan.size + std::max(reserve_after, kEscapeSlack));
  AppendPlannedWith(engine, out, text, rules, plan);
}

}  // namespace bz
