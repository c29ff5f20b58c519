#include "platform/gtk/page_scripts.h"

#include <string>

#include "common/script_literal.h"
#include "platform/gtk/relay_scheme.h"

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

std::string RelayScript(std::string_view start_url,
                        std::string_view start_folder,
                        std::string_view secret) {
  std::string script = "(function(){\n";
  script.append("var start = new URL(\"");
  AppendScriptLiteral(script, start_url, Quote::Double);
  script.append("\");\nvar folder = \"");
  AppendScriptLiteral(script, start_folder, Quote::Double);
  script.append("\";\n");
  // The same documents as the program serves: the start page's scheme and
  // origin (blob:, data: and about: documents may inherit the origin, never
  // the scheme), under the start page's folder, with nothing in the rest of
  // the path that a server could decode into a way out of it.
  script.append(
      "var fromStart = function(){\n"
      "\tif (location.protocol !== start.protocol) return false;\n"
      "\tif (start.protocol !== 'file:' && location.origin !== start.origin) return false;\n"
      "\tvar path = location.pathname;\n"
      "\tif (path.indexOf(folder) !== 0) return false;\n"
      "\tvar rest = path.slice(folder.length);\n"
      "\treturn !/%2f|%5c|%2e|\\\\|^\\.\\.|\\/\\.\\./i.test(rest);\n"
      "};\n"
      "var handler = window.webkit.messageHandlers.");
  script.append(kMessageHandler);
  script.append(";\nvar secret = \"");
  AppendScriptLiteral(script, secret, Quote::Double);
  script.append("\";\nvar threshold = ").append(std::to_string(kSchemeTextThreshold));
  script.append(";\nvar address = \"").append(kRelayScheme).append("://text/\";\n");
  // The page cannot reach this world's fetch, so nothing it redefines
  // changes what the relay sends.
  script.append(
      "var send = window.fetch.bind(window);\n"
      "var name = (function(){\n"
      "\tvar bits = new Uint8Array(16), hex = '';\n"
      "\tcrypto.getRandomValues(bits);\n"
      "\tfor (var i = 0; i < bits.length; i++) hex += (bits[i] < 16 ? '0' : '') + "
      "bits[i].toString(16);\n"
      "\treturn hex;\n"
      "})();\n"
      "var count = 0;\n"
      "var post = function(number, text){ handler.postMessage([name, number, text]); };\n");
  script.append("document.addEventListener(\"").append(kEventName);
  script.append(
      "\", function(event){\n"
      "\tif (window !== window.top || !fromStart()) return;\n"
      "\tvar text = event.detail;\n"
      "\tif (typeof text !== 'string') return;\n"
      "\tvar number = count++;\n"
      "\tif (secret === '' || text.length <= threshold) { post(number, text); return; }\n"
      "\tsend(address + name + '/' + number, {method: 'POST', body: text, mode: 'cors',\n"
      "\t\tcredentials: 'omit', cache: 'no-store', redirect: 'error', referrerPolicy: "
      "'no-referrer',\n"
      "\t\theaders: {'Content-Type': 'text/plain;charset=utf-8;key=' + secret}})\n"
      "\t.then(function(response){ if (!response.ok) post(number, text); },\n"
      "\t\tfunction(){ post(number, text); });\n"
      "}, true);\n"
      "})();\n");
  return script;
}

}  // namespace bz
