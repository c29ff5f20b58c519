// Documents that must not reach the bridge although the start page's origin
// is theirs, and native panels that the page's frames must not bring up.
// Uses report(), probe(), initialise() and the api object of the pages
// around it.

// The start page goes to a page of its origin outside its folder
// (/away.html, which tries every way, reports and comes back), then to a
// blob: document it made itself, which does the same; back again, it
// reports once a call of its own has been answered.
async function outside(config) {
  var step = sessionStorage.getItem("outside") || "away";
  await initialise();
  var origin = "http://127.0.0.1:" + config.port;
  if (step === "away") {
    sessionStorage.setItem("outside", "blob");
    location.href = origin + "/away.html";
    return;
  }
  if (step === "blob") {
    sessionStorage.setItem("outside", "done");
    var html = "<!doctype html><meta charset='utf-8'><body>" +
        "<script src='" + origin + "/attempts.js'><\/script><script>" +
        "var reached = [];" +
        "api = {render: function() { reached.push('render'); }};" +
        "function init() { reached.push('init'); }" +
        "var tries = tryEveryWay();" +
        "fetch('" + origin + "/report/blob', {method: 'POST', body: JSON.stringify(tries)})" +
        ".then(function() { return fetch('" + origin + "/report/blob-reached'," +
        " {method: 'POST', body: JSON.stringify(reached)}); })" +
        ".then(function() { location.href = '" + origin + "/brenikzarp/index.html'; });" +
        "<\/script></body>";
    location.href = URL.createObjectURL(new Blob([html], {type: "text/html"}));
    return;
  }
  await probe();
  await report("outside-done", {});
}

// An HTML page of the start page's folder that its server sends as an
// attachment: it is downloaded (the save panel comes up), never shown.
async function attachment() {
  await initialise();
  await report("attachment-going", {});
  location.href = "attached.html";
}

// A frame of another origin that answers 401 gets no login panel, and the
// page's print() no print panel: neither waits for the user.
async function loginAndPrint(config) {
  await initialise();
  var frame = document.createElement("iframe");
  var loaded = new Promise(function(resolve) { frame.onload = resolve; });
  frame.src = "http://127.0.0.1:" + config.otherPort + "/login-required";
  document.body.appendChild(frame);
  await loaded;
  await report("login-refused", {});
  window.print();
  await report("printed", {});
}
