// Every way a document might try to reach the bridge: the page shim's two
// forms, the engine's handler object, and the top document's shim and event.
function tryEveryWay() {
  var message = JSON.stringify({scope: "api", method: "ReadDirectory", params: ["/"]});
  var tries = {
    origin: location.origin,
    webkit: typeof window.webkit,
    shim: (window.external ? typeof window.external.invoke : "no window.external") + "," +
        typeof window.invoke
  };
  function attempt(name, action) {
    try {
      action();
      tries[name] = "posted";
    } catch (error) {
      tries[name] = error.name;
    }
  }
  attempt("externalInit", function() { window.external.invoke("init"); });
  attempt("externalCall", function() { window.external.invoke(message); });
  attempt("globalCall", function() { invoke(message); });
  attempt("handler", function() { window.webkit.messageHandlers.invoke.postMessage("init"); });
  if (window.top !== window) {
    attempt("topInvoke", function() { window.top.invoke("init"); });
    attempt("topExternal", function() { window.top.external.invoke("init"); });
    attempt("topEvent", function() {
      window.top.document.dispatchEvent(
          new CustomEvent("external-invoke-post", {detail: "init"}));
    });
  }
  return tries;
}
