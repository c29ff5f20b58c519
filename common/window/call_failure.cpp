/*
 * Builds the event statement from an opening part, the reason and the closing text.
 */
#include "common/window/call_failure.h"

#include "common/script_literal.h"

namespace bz {

std::string CallFailureStatement(const CallFailure& failure) {
  std::string before = "document.dispatchEvent(new CustomEvent(\"";
  before.append(kCallFailureEvent);
  before.append("\",{detail:{call:\"");
  AppendScriptLiteral(before, failure.call, Quote::kDouble);
  before.append("\",callback:\"");
  // The suffix joins the name inside the same quotes: "open" gives "openOnError".
  AppendScriptLiteral(before, failure.call, Quote::kDouble);
  before.append("OnError\",reason:\"");
  return ScriptStatement(before, failure.reason, Quote::kDouble, "\"}}))");
}

}  // namespace bz
