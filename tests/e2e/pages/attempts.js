// Every way a document might try to reach the bridge: the page shim's two
// forms and its event, the engine's handler object, and the top document's
// shim and event. Each way posts an "init", a WriteFile of a file named after
// the document and the way, and an OpenDataFolder, so that the test can look
// on disk and in the open command's record for anything that got through.
function tryEveryWay() {
  var who = location.hostname + "-" + location.port;
  function messages(way) {
    var file = "reached-" + who + "-" + way + ".txt";
    return ["init", JSON.stringify({scope: "api", method: "WriteFile", params: [file, "x", false]}),
            JSON.stringify({scope: "api", method: "OpenDataFolder", params: []})];
  }
  var tries = {
    origin: location.origin,
    webkit: typeof window.webkit,
    shim: (window.external ? typeof window.external.invoke : "no window.external") + "," +
        typeof window.invoke
  };
  function attempt(way, post) {
    try {
      messages(way).forEach(post);
      tries[way] = "posted";
    } catch (error) {
      tries[way] = error.name;
    }
  }
  function event(target, text) {
    target.dispatchEvent(new CustomEvent("external-invoke-post", {detail: text}));
  }
  attempt("external", function(text) { window.external.invoke(text); });
  attempt("global", function(text) { invoke(text); });
  attempt("event", function(text) { event(document, text); });
  attempt("handler", function(text) { window.webkit.messageHandlers.invoke.postMessage(text); });
  if (window.top !== window) {
    attempt("topInvoke", function(text) { window.top.invoke(text); });
    attempt("topExternal", function(text) { window.top.external.invoke(text); });
    attempt("topEvent", function(text) { event(window.top.document, text); });
  }
  return tries;
}
