#include "platform/gtk/page_scripts.h"

#include "common/script_literal.h"

namespace bz {

namespace {

// Dispatching is synchronous, so the relay sees the texts in the order posted.
constexpr std::string_view kEventName = "external-invoke-post";
// Followed by "alert" or "confirm"; the event's detail is the panel's text.
constexpr std::string_view kPanelEventPrefix = "external-panel-";

}  // namespace

std::string PageShimScript() {
  std::string script = "window.external = this; invoke = function(arg){ ";
  script.append("document.dispatchEvent(new CustomEvent(\"").append(kEventName);
  script.append("\", {detail: arg})); };");
  // The engine shows a panel without saying which frame raised it. A document
  // of another origin cannot reach the top document, so its panels come
  // unannounced; the text is converted here, once, as the panel would.
  script.append(
      "\n(function(){\n"
      "\tvar announced = function(kind, panel){\n"
      "\t\treturn function(message){\n"
      "\t\t\tvar text = message === undefined ? '' : String(message);\n"
      "\t\t\ttry {\n"
      "\t\t\t\twindow.top.document.dispatchEvent(new CustomEvent('");
  script.append(kPanelEventPrefix);
  script.append(
      "' + kind, {detail: text}));\n"
      "\t\t\t} catch (e) {}\n"
      "\t\t\treturn panel.call(window, text);\n"
      "\t\t};\n"
      "\t};\n"
      "\twindow.alert = announced('alert', window.alert);\n"
      "\twindow.confirm = announced('confirm', window.confirm);\n"
      "})();");
  return script;
}

std::string RelayScript(std::string_view start_url, std::string_view start_folder) {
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
  script.append(";\ndocument.addEventListener(\"").append(kEventName);
  script.append(
      "\", function(event){\n"
      "\tif (window !== window.top || !fromStart()) return;\n"
      "\tvar text = event.detail;\n"
      "\tif (typeof text !== 'string') return;\n"
      "\thandler.postMessage(text);\n"
      "}, true);\n"
      "var notice = window.webkit.messageHandlers.");
  script.append(kNoticeHandler);
  // Per the HTML standard the event does not fire for a navigation that a
  // document of another origin starts, so a frame of another origin cannot
  // announce that it moves the window. A step within the document loads
  // nothing and needs no announcement.
  script.append(
      ";\n"
      "if (window === window.top && typeof navigation !== 'undefined')\n"
      "\tnavigation.addEventListener('navigate', function(event){\n"
      "\t\tif (!event.destination.sameDocument)\n"
      "\t\t\tnotice.postMessage('navigate\\n' + event.destination.url);\n"
      "\t});\n"
      "['alert', 'confirm'].forEach(function(kind){\n"
      "\tdocument.addEventListener('");
  script.append(kPanelEventPrefix);
  script.append(
      "' + kind, function(event){\n"
      "\t\tif (window !== window.top || typeof event.detail !== 'string') return;\n"
      "\t\tnotice.postMessage(kind + '\\n' + event.detail);\n"
      "\t}, true);\n"
      "});\n"
      "})();\n");
  return script;
}

}  // namespace bz
