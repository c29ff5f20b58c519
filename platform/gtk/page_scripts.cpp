#include "platform/gtk/page_scripts.h"

#include <string>

#include "common/script_literal.h"
#include "platform/gtk/relay_scheme.h"

namespace bz {

namespace {

// Dispatching is synchronous, so the relay sees the texts in the order posted.
constexpr std::string_view kEventName = "external-invoke-post";
// The relay's events to the shim, in the order of ValueForm.
constexpr std::string_view kValueEvents =
    "['external-invoke-file-data', 'external-invoke-data-sync']";

}  // namespace

std::string PageShimScript() {
  std::string script = "window.external = this; invoke = function(arg){ ";
  script.append("document.dispatchEvent(new CustomEvent(\"").append(kEventName);
  script.append("\", {detail: arg})); };");
  // Each listener is the first on the window, in its capture phase, so no
  // listener of the page comes before it.
  script.append(
      "\n(function(){\n"
      "var parse = JSON.parse, apply = Reflect.apply;\n"
      "var detail = Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get;\n"
      "var events = ");
  script.append(kValueEvents);
  script.append(
      ";\n"
      "addEventListener(events[0], function(event){\n"
      "\tapi.data.FileData = apply(detail, event, []);\n"
      "}, true);\n"
      "addEventListener(events[1], function(event){\n"
      "\tvar json = apply(detail, event, []);\n"
      "\tapi.data = apply(parse, JSON, [json]);\n"
      "\tif (api.render) { api.render(apply(parse, JSON, [json])); }\n"
      "}, true);\n"
      "})();");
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
  script.append(";\nvar piece = ").append(std::to_string(kSchemeTextPiece));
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
      "var post = function(number, text){ handler.postMessage(name + number + ':' + text); };\n");
  script.append("var events = ").append(kValueEvents).append(";\n");
  script.append("var valueAddress = \"").append(kRelayScheme).append("://value/\";\n");
  script.append(
      "var decoder = new TextDecoder('utf-8', {ignoreBOM: true});\n"
      "var fetched = function(response){\n"
      "\tif (!response.ok) throw new Error('refused');\n"
      "\treturn response.arrayBuffer();\n"
      "};\n"
      "window.");
  script.append(kApplyValue);
  script.append(
      " = function(id, parts, form){\n"
      "\tvar request = {mode: 'cors', credentials: 'omit', cache: 'no-store', redirect: 'error',\n"
      "\t\treferrerPolicy: 'no-referrer', headers: {'Content-Type': 'text/plain;key=' + secret}};\n"
      "\tvar pieces = [];\n"
      "\tfor (var i = 0; i < parts; i++) pieces.push(send(valueAddress + id + '/' + i, request)"
      ".then(fetched));\n"
      "\tPromise.all(pieces).then(function(buffers){\n"
      "\t\tvar value = '';\n"
      "\t\tfor (var j = 0; j < buffers.length; j++) value += decoder.decode(buffers[j]);\n"
      "\t\tbuffers = null;\n"
      "\t\tdocument.dispatchEvent(new CustomEvent(events[form], {detail: value}));\n"
      "\t\thandler.postMessage([id, true]);\n"
      "\t}, function(){ handler.postMessage([id, false]); });\n"
      "};\n");
  script.append("document.addEventListener(\"").append(kEventName);
  script.append(
      "\", function(event){\n"
      "\tif (window !== window.top || !fromStart()) return;\n"
      "\tvar text = event.detail;\n"
      "\tif (typeof text !== 'string') return;\n"
      "\tvar number = count++;\n"
      "\tif (secret === '' || text.length <= threshold) { post(number, text); return; }\n"
      // Cut between characters: a piece must not end inside a surrogate pair.
      "\tvar cuts = [0];\n"
      "\twhile (cuts[cuts.length - 1] < text.length) {\n"
      "\t\tvar cut = Math.min(cuts[cuts.length - 1] + piece, text.length);\n"
      "\t\tvar code = text.charCodeAt(cut);\n"
      "\t\tif (code >= 0xdc00 && code <= 0xdfff) cut++;\n"
      "\t\tcuts.push(cut);\n"
      "\t}\n"
      "\tvar sent = [], pieces = cuts.length - 1;\n"
      "\tfor (var i = 0; i < pieces; i++) {\n"
      "\t\tvar part = text.slice(cuts[i], cuts[i + 1]);\n"
      "\t\tsent.push(send(address + name + '/' + number + '/' + part.length + '/' + i + '/' + "
      "pieces, {\n"
      "\t\t\tmethod: 'POST', body: part, mode: 'cors', credentials: 'omit', cache: 'no-store',\n"
      "\t\t\tredirect: 'error', referrerPolicy: 'no-referrer',\n"
      "\t\t\theaders: {'Content-Type': 'text/plain;charset=utf-8;key=' + secret}})\n"
      "\t\t.then(function(response){ if (!response.ok) throw new Error('refused'); }));\n"
      "\t}\n"
      "\tPromise.all(sent).then(null, function(){ post(number, text); });\n"
      "}, true);\n"
      "})();\n");
  return script;
}

}  // namespace bz
