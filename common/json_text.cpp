/*
 * Escapes text for JSON strings by handing one replacement table, built at compile time, to the
 * general escaper, in one call or as a plan and then an append.
 */
#include "common/json_text.h"

#include "common/escape/text_escaper.h"

namespace bz {

namespace {

constexpr EscapeRules MakeJsonRules() {
  // Indexed by byte value, so the order matters: entry 0x0a is \n. The views point at string
  // literals and so outlive this array.
  constexpr std::string_view kControls[] = {
      "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
      "\\u0008", "\\t",     "\\n",     "\\u000b", "\\u000c", "\\r",     "\\u000e", "\\u000f",
      "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
      "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f"};
  EscapeRules rules;
  for (std::size_t b = 0; b < 0x20; ++b)
    rules.ascii[b] = kControls[b];
  rules.ascii['"'] = "\\\"";
  rules.ascii['\\'] = "\\\\";
  rules.ascii['<'] = "\\u003c";
  rules.ascii['>'] = "\\u003e";
  rules.ascii['&'] = "\\u0026";
  rules.invalid_byte = "\\ufffd";
  return rules;
}

constexpr EscapeRules kJsonRules = MakeJsonRules();

}  // namespace

void AppendJsonText(std::string& out, std::string_view text, std::size_t reserve_after) {
  AppendEscaped(out, text, kJsonRules, reserve_after);
}

EscapePlan PlanJsonText(std::string_view text) {
  return PlanEscape(text, kJsonRules);
}

// Uses the same rules as PlanJsonText, where `plan` comes from.
void AppendPlannedJsonText(std::string& out, std::string_view text, const EscapePlan& plan) {
  AppendPlanned(out, text, kJsonRules, plan);
}

const EscapeRules& JsonTextRules() {
  return kJsonRules;
}

}  // namespace bz
