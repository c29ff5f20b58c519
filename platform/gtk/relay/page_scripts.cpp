#include "platform/gtk/relay/page_scripts.h"

#include <string>

#include "common/script_literal.h"
#include "platform/gtk/relay/relay_scheme.h"
#include "platform/gtk/values/value_message.h"

namespace bz {

namespace {

// Dispatching is synchronous, so the relay sees the texts in the order posted.
constexpr std::string_view kEventName = "external-invoke-post";
// The page's download messages travel apart, as JSON texts: a text crosses
// between the worlds as it is, and the relay reads it with its own JSON.
constexpr std::string_view kDownloadEvent = "brenikzarp-download";
// Followed by "alert" or "confirm"; the event's detail is the panel's text.
constexpr std::string_view kPanelEventPrefix = "external-panel-";
// A document that reaches the top document is about to step through the
// history.
constexpr std::string_view kHistoryStepEvent = "external-history-step";

// `start` and `fromStart()`: whether the document is one the program serves,
// the start page's scheme and origin (blob:, data: and about: documents may
// inherit the origin, never the scheme) under the start page's folder, with
// nothing in the rest of the path that a server could decode into a way out
// of it.
void AppendFromStart(std::string& script,
                     std::string_view start_url,
                     std::string_view start_folder) {
  script.append("var start = new URL(\"");
  AppendScriptLiteral(script, start_url, Quote::Double);
  script.append("\");\nvar folder = \"");
  AppendScriptLiteral(script, start_folder, Quote::Double);
  script.append("\";\n");
  script.append(
      "var fromStart = function(){\n"
      "\tif (location.protocol !== start.protocol) return false;\n"
      "\tif (start.protocol !== 'file:' && location.origin !== start.origin) return false;\n"
      "\tvar path = location.pathname;\n"
      "\tif (path.indexOf(folder) !== 0) return false;\n"
      "\tvar rest = path.slice(folder.length);\n"
      "\treturn !/%2f|%5c|%2e|\\\\|^\\.\\.|\\/\\.\\./i.test(rest);\n"
      "};\n");
}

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
  // Likewise a step through the history, which is the whole window's: one
  // of a frame of another origin may move the top document.
  script.append(
      "\n(function(){\n"
      "\tvar announce = function(steps, names){\n"
      "\t\tnames.forEach(function(name){\n"
      "\t\t\tvar step = steps[name];\n"
      "\t\t\tsteps[name] = function(){\n"
      "\t\t\t\ttry {\n"
      "\t\t\t\t\twindow.top.document.dispatchEvent(new CustomEvent('");
  script.append(kHistoryStepEvent);
  script.append(
      "'));\n"
      "\t\t\t\t} catch (e) {}\n"
      "\t\t\t\treturn step.apply(this, arguments);\n"
      "\t\t\t};\n"
      "\t\t});\n"
      "\t};\n"
      "\tannounce(History.prototype, ['back', 'forward', 'go']);\n"
      "\tif (typeof Navigation !== 'undefined')\n"
      "\t\tannounce(Navigation.prototype, ['back', 'forward', 'traverseTo']);\n"
      "})();");
  // Each listener is the first on the window, in its capture phase, so no
  // listener of the page comes before it.
  script.append(
      "\n(function(){\n"
      "var parse = JSON.parse, apply = Reflect.apply;\n"
      "var detail = Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get;\n"
      "var events = ['");
  script.append(kFileDataEvent).append("', '").append(kDataSyncEvent).append("', '");
  script.append(kSyncFileDataEvent);
  script.append(
      "'];\n"
      "addEventListener(events[0], function(event){\n"
      "\tapi.data.FileData = apply(detail, event, []);\n"
      "}, true);\n"
      // The record's JSON comes without its FileData, which is a text too
      // large to parse twice; a record parsed from JSON has it as its own
      // property, so setting it calls no setter of the page's.
      "var fileData;\n"
      "addEventListener(events[2], function(event){\n"
      "\tfileData = apply(detail, event, []);\n"
      "}, true);\n"
      "addEventListener(events[1], function(event){\n"
      "\tvar json = apply(detail, event, []), text = fileData;\n"
      "\tfileData = undefined;\n"
      "\tvar record = function(){\n"
      "\t\tvar data = apply(parse, JSON, [json]);\n"
      "\t\tif (text !== undefined) data.FileData = text;\n"
      "\t\treturn data;\n"
      "\t};\n"
      "\tapi.data = record();\n"
      "\tif (api.render) { api.render(record()); }\n"
      "}, true);\n"
      "})();");
  return script;
}

std::string DownloadShimScript(std::string_view start_url, std::string_view start_folder) {
  // Only a document the program serves gets the call; one that has left the
  // start folder since (by the history's pushState) has it rejected.
  std::string script = "if (window === window.top) (function(){\n";
  AppendFromStart(script, start_url, start_folder);
  script.append("if (!fromStart()) return;\n");
  script.append("var post = function(message){ document.dispatchEvent(new CustomEvent(\"");
  script.append(kDownloadEvent);
  script.append("\", {detail: JSON.stringify(message)})); };\n");
  script.append(
      "var pending = {}, next = 0;\n"
      "var loopback = {'127.0.0.1': true, 'localhost': true, '[::1]': true};\n"
      "var texts = {\n"
      "\tNetworkError: 'The download failed on the network.',\n"
      "\tHttpError: 'The server did not send the file.',\n"
      "\tChecksumError: 'The file does not have the SHA-256 asked for.',\n"
      "\tSizeError: 'The file does not have the size asked for.',\n"
      "\tDiskFullError: 'The disk took no more.',\n"
      "\tNameError: 'The name does not lead to a file in the data folder.',\n"
      "\tAbortError: 'The download was aborted.',\n"
      "\tUrlError: 'Only https, or http to this machine, may be downloaded.',\n"
      "\tDescriptorError: 'The program had no file descriptor left.',\n"
      "\tDocumentError: 'Only the start page\\'s own documents may download.'\n"
      "};\n"
      "var failure = function(name, status){\n"
      "\tvar error = new Error(status ? texts[name] + ' (' + status + ')' : texts[name]);\n"
      "\terror.name = name;\n"
      "\tif (status) error.status = status;\n"
      "\treturn error;\n"
      "};\n"
      // An install's or a removal's failure carries the system's reason.
      "var reason = function(answer){\n"
      "\tvar error = new Error(answer.message || texts[answer.error] || answer.error);\n"
      "\terror.name = answer.error;\n"
      "\tif (answer.path) error.path = answer.path;\n"
      "\tif (answer.status) error.status = answer.status;\n"
      "\treturn error;\n"
      "};\n"
      "document.addEventListener(\"");
  script.append(kDownloadAnswerEvent);
  script.append(
      "\", function(event){\n"
      "\tvar answer = event.detail;\n"
      "\tif (!answer || !Object.prototype.hasOwnProperty.call(pending, answer.id)) return;\n"
      "\tvar entry = pending[answer.id];\n"
      "\tif (answer.received !== undefined) {\n"
      "\t\tif (entry.onProgress) {\n"
      "\t\t\ttry { entry.onProgress(answer.received, answer.total); }\n"
      "\t\t\tcatch (error) { setTimeout(function(){ throw error; }, 0); }\n"
      "\t\t}\n"
      "\t\treturn;\n"
      "\t}\n"
      "\tif (answer.phase !== undefined) {\n"
      "\t\tif (entry.onProgress) {\n"
      "\t\t\ttry {\n"
      "\t\t\t\tentry.onProgress({phase: answer.phase, bytes: answer.bytes, totalBytes: "
      "answer.totalBytes,\n"
      "\t\t\t\t\tentries: answer.entries, totalEntries: answer.totalEntries});\n"
      "\t\t\t} catch (error) { setTimeout(function(){ throw error; }, 0); }\n"
      "\t\t}\n"
      "\t\treturn;\n"
      "\t}\n"
      "\tdelete pending[answer.id];\n"
      "\tif (entry.signal) entry.signal.removeEventListener('abort', entry.abort);\n"
      "\tif (answer.error && entry.kind === 'download') entry.reject(failure(answer.error, "
      "answer.status));\n"
      "\telse if (answer.error) entry.reject(reason(answer));\n"
      "\telse if (entry.kind === 'download') entry.resolve({size: answer.size, sha256: "
      "answer.sha256});\n"
      "\telse if (entry.kind === 'remove') entry.resolve({path: answer.path});\n"
      "\telse entry.resolve(answer.sha256 === undefined ? {path: answer.path} :\n"
      "\t\t{path: answer.path, size: answer.size, sha256: answer.sha256});\n"
      "});\n"
      "window.brenikzarp = window.brenikzarp || {};\n"
      "window.brenikzarp.download = function(url, name, options){\n"
      "\treturn new Promise(function(resolve, reject){\n"
      "\t\tif (!fromStart()) return reject(failure('DocumentError'));\n"
      "\t\toptions = options || {};\n"
      "\t\tvar address = null;\n"
      "\t\ttry { address = new URL(url, document.baseURI); } catch (error) {}\n"
      "\t\tif (typeof url !== 'string' || !address || !(address.protocol === 'https:' ||\n"
      "\t\t\t\t(address.protocol === 'http:' && loopback[address.hostname] === true)))\n"
      "\t\t\treturn reject(failure('UrlError'));\n"
      "\t\tif (typeof name !== 'string' || name === '') return reject(failure('NameError'));\n"
      "\t\tvar sha256 = options.sha256, size = options.size, signal = options.signal;\n"
      "\t\tif (sha256 !== undefined && (typeof sha256 !== 'string' || "
      "!/^[0-9a-fA-F]{64}$/.test(sha256)))\n"
      "\t\t\treturn reject(new TypeError('options.sha256 is not 64 hexadecimal digits'));\n"
      "\t\tif (size !== undefined && !(Number.isSafeInteger(size) && size >= 0))\n"
      "\t\t\treturn reject(new TypeError('options.size is not a whole number of bytes'));\n"
      "\t\tif (signal && signal.aborted) return reject(failure('AbortError'));\n"
      "\t\tvar id = ++next;\n"
      "\t\tvar entry = {kind: 'download', resolve: resolve, reject: reject, signal: signal,\n"
      "\t\t\tonProgress: typeof options.onProgress === 'function' ? options.onProgress : null};\n"
      "\t\t// The program answers an abort once the partial file has gone.\n"
      "\t\tif (signal) {\n"
      "\t\t\tentry.abort = function(){ post({cancel: id}); };\n"
      "\t\t\tsignal.addEventListener('abort', entry.abort);\n"
      "\t\t}\n"
      "\t\tpending[id] = entry;\n"
      "\t\tpost({start: id, url: address.href, name: name, sha256: sha256, size: size});\n"
      "\t});\n"
      "};\n"
      // What install and remove share with download: an id, the pending
      // entry, and the cancel by the signal.
      "var begin = function(kind, options, resolve, reject, message){\n"
      "\tvar signal = options.signal;\n"
      "\tif (signal && signal.aborted) return reject(failure('AbortError'));\n"
      "\tvar id = ++next;\n"
      "\tvar entry = {kind: kind, resolve: resolve, reject: reject, signal: signal,\n"
      "\t\tonProgress: typeof options.onProgress === 'function' ? options.onProgress : null};\n"
      "\tif (signal) {\n"
      "\t\tentry.abort = function(){ post({cancel: id}); };\n"
      "\t\tsignal.addEventListener('abort', entry.abort);\n"
      "\t}\n"
      "\tpending[id] = entry;\n"
      "\tmessage[kind] = id;\n"
      "\tpost(message);\n"
      "};\n"
      "window.brenikzarp.install = function(source, destination, options){\n"
      "\treturn new Promise(function(resolve, reject){\n"
      "\t\tif (!fromStart()) return reject(failure('DocumentError'));\n"
      "\t\toptions = options || {};\n"
      "\t\tif (typeof source !== 'string' || source === '') return reject(reason({error: "
      "'NameError',\n"
      "\t\t\tmessage: 'the source is neither an address nor a name'}));\n"
      "\t\tif (typeof destination !== 'string' || destination === '') return reject(reason({\n"
      "\t\t\terror: 'NameError', message: 'the destination is empty'}));\n"
      "\t\tvar fromAddress = /^[a-z][a-z0-9+.-]*:/i.test(source);\n"
      "\t\tif (fromAddress) {\n"
      "\t\t\tvar address = null;\n"
      "\t\t\ttry { address = new URL(source, document.baseURI); } catch (error) {}\n"
      "\t\t\tif (!address || !(address.protocol === 'https:' ||\n"
      "\t\t\t\t\t(address.protocol === 'http:' && loopback[address.hostname] === true)))\n"
      "\t\t\t\treturn reject(failure('UrlError'));\n"
      "\t\t\tsource = address.href;\n"
      "\t\t}\n"
      "\t\tvar sha256 = options.sha256, size = options.size;\n"
      "\t\tif (sha256 !== undefined && (typeof sha256 !== 'string' || "
      "!/^[0-9a-fA-F]{64}$/.test(sha256)))\n"
      "\t\t\treturn reject(new TypeError('options.sha256 is not 64 hexadecimal digits'));\n"
      "\t\tif (size !== undefined && !(Number.isSafeInteger(size) && size >= 0))\n"
      "\t\t\treturn reject(new TypeError('options.size is not a whole number of bytes'));\n"
      "\t\tbegin('install', options, resolve, reject, {source: source, fromAddress: fromAddress,\n"
      "\t\t\tdestination: destination, sha256: sha256, size: size, replace: options.replace === "
      "true});\n"
      "\t});\n"
      "};\n"
      "window.brenikzarp.remove = function(name, options){\n"
      "\treturn new Promise(function(resolve, reject){\n"
      "\t\tif (!fromStart()) return reject(failure('DocumentError'));\n"
      "\t\tif (typeof name !== 'string' || name === '') return reject(reason({error: 'NameError',\n"
      "\t\t\tmessage: 'the name is empty'}));\n"
      "\t\tbegin('remove', options || {}, resolve, reject, {name: name});\n"
      "\t});\n"
      "};\n"
      "})();\n");
  return script;
}

std::string RelayScript(std::string_view start_url,
                        std::string_view start_folder,
                        std::string_view secret) {
  std::string script = "(function(){\n";
  // The same documents as the program serves.
  AppendFromStart(script, start_url, start_folder);
  script.append("var handler = window.webkit.messageHandlers.");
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
      "var downloads = window.webkit.messageHandlers.");
  script.append(kDownloadHandler);
  script.append(";\ndocument.addEventListener(\"").append(kDownloadEvent);
  script.append(
      "\", function(event){\n"
      "\tif (window !== window.top || !fromStart() || typeof event.detail !== 'string') return;\n"
      "\tvar message;\n"
      "\ttry { message = JSON.parse(event.detail); } catch (error) { return; }\n"
      "\tif (message === null || typeof message !== 'object') return;\n"
      "\tif (typeof message.cancel === 'number') {\n"
      "\t\tdownloads.postMessage({cancel: message.cancel});\n"
      "\t\treturn;\n"
      "\t}\n"
      "\tif (typeof message.install === 'number') {\n"
      "\t\tif (typeof message.source !== 'string' || typeof message.destination !== 'string') "
      "return;\n"
      "\t\tvar install = {install: message.install, source: message.source,\n"
      "\t\t\tfromAddress: message.fromAddress === true, destination: message.destination,\n"
      "\t\t\treplace: message.replace === true};\n"
      "\t\tif (typeof message.sha256 === 'string') install.sha256 = message.sha256;\n"
      "\t\tif (typeof message.size === 'number') install.size = message.size;\n"
      "\t\tdownloads.postMessage(install);\n"
      "\t\treturn;\n"
      "\t}\n"
      "\tif (typeof message.remove === 'number') {\n"
      "\t\tif (typeof message.name === 'string')\n"
      "\t\t\tdownloads.postMessage({remove: message.remove, name: message.name});\n"
      "\t\treturn;\n"
      "\t}\n"
      "\tif (typeof message.start !== 'number' || typeof message.url !== 'string' ||\n"
      "\t\t\ttypeof message.name !== 'string') return;\n"
      "\tvar start = {start: message.start, url: message.url, name: message.name};\n"
      "\tif (typeof message.sha256 === 'string') start.sha256 = message.sha256;\n"
      "\tif (typeof message.size === 'number') start.size = message.size;\n"
      "\tdownloads.postMessage(start);\n"
      "}, true);\n"
      "var notice = window.webkit.messageHandlers.");
  script.append(kNoticeHandler);
  // Per the HTML standard the event does not fire for a navigation that a
  // document of another origin starts, so a frame of another origin cannot
  // announce that it moves the window. A step within the document loads
  // nothing and needs no announcement. For a step through the history the
  // event does not say who stepped (the history is the whole window's), so
  // steps are told by the page shim instead, from the documents that can
  // reach the top document.
  script.append(
      ";\n"
      "if (window === window.top && typeof navigation !== 'undefined')\n"
      "\tnavigation.addEventListener('navigate', function(event){\n"
      "\t\tif (!event.destination.sameDocument && event.navigationType !== 'traverse')\n"
      "\t\t\tnotice.postMessage('navigate\\n' + event.destination.url);\n"
      "\t});\n"
      "document.addEventListener('");
  script.append(kHistoryStepEvent);
  script.append(
      "', function(){\n"
      "\tif (window === window.top) notice.postMessage('step\\n');\n"
      "}, true);\n"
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
