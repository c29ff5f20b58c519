#include "platform/gtk/page_scripts.h"

#include "common/script_literal.h"

namespace bz {

namespace {

// Dispatching is synchronous, so the relay sees the texts in the order posted.
constexpr std::string_view kEventName = "external-invoke-post";

}  // namespace

std::string PageShimScript() {
  std::string script = "window.external = this; invoke = function(arg){ ";
  script.append("document.dispatchEvent(new CustomEvent(\"").append(kEventName);
  script.append("\", {detail: arg})); };");
  return script;
}

std::string RelayScript(std::string_view start_url) {
  std::string script = "(function(){\n";
  script.append("var start = new URL(\"");
  AppendScriptLiteral(script, start_url, Quote::Double);
  script.append("\");\n");
  script.append(
      "var fromStart = function(){\n"
      "\tif (start.protocol === 'file:') return location.protocol === 'file:';\n"
      "\treturn location.origin === start.origin;\n"
      "};\n"
      "var handler = window.webkit.messageHandlers.");
  script.append(kMessageHandler);
  script.append(";\ndocument.addEventListener(\"").append(kEventName);
  script.append(
      "\", function(event){\n"
      "\tif (window !== window.top || !fromStart()) return;\n"
      "\tvar text = event.detail;\n"
      "\tif (typeof text !== 'string') return;\n"
      "\thandler.postMessage(text);\n"
      "}, true);\n"
      "})();\n");
  return script;
}

}  // namespace bz
