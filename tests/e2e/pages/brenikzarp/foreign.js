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

// A frame of another origin, made by the start page, that tries `what`; what
// it tells afterwards.
function intrude(config, what) {
  var frame = document.createElement("iframe");
  frame.src = "http://127.0.0.1:" + config.otherPort + "/intruder.html?do=" + what;
  frame.style.cssText = "position:fixed;left:0;top:0;width:400px;height:300px;border:0";
  var told = new Promise(function(resolve) {
    window.addEventListener("message", function heard(event) {
      if (!event.data || event.data.intruder !== what) return;
      window.removeEventListener("message", heard);
      resolve(event.data.value);
    });
  });
  document.body.appendChild(frame);
  return told;
}

// A frame of another origin sends the window elsewhere without a click
// (refused); the start page then goes to a page of its own by script, steps
// back through the history, and a frame's link that the user clicks takes
// the window.
async function foreignMove(config) {
  var step = sessionStorage.getItem("move") || "intruded";
  if (step === "intruded") {
    // Coming back through the history may restore this document as it was.
    window.addEventListener("pageshow", function(event) {
      if (event.persisted) foreignMove(config);
    });
    await initialise();
    await intrude(config, "move");
    // The engine stops the page's loads in flight when the window's load
    // begins, before the program can tell who started it and refuse it.
    for (;;) {
      try {
        await report("intruder-moved", {});
        break;
      } catch (error) {
      }
    }
    sessionStorage.setItem("move", "own");
    location.href = "index.html?own";
    return;
  }
  if (step === "own") {
    await report("own-arrived", {search: location.search});
    sessionStorage.setItem("move", "back");
    history.back();
    return;
  }
  if (step === "back") {
    sessionStorage.setItem("move", "click");
    await report("went-back", {search: location.search});
    intrude(config, "link");
  }
}

// A frame of another origin raises an alert and a confirm: neither shows, and
// the confirm yields false; then the start page's own come up.
async function foreignPanels(config) {
  await initialise();
  var confirmed = await intrude(config, "panels");
  await report("intruder-panels", {confirmed: confirmed});
  await report("panel-alert", {});
  alert("Dismiss me");
  await report("panel-confirm-ok", {});
  await report("own-panels", {confirmed: confirm("Choose OK")});
}

// Frames of another origin start downloads without a click, by a link with
// a download attribute and by going to an attachment; then the start page
// downloads a file of its own by script, and one through a frame it fills
// itself, and the user clicks a download link in a frame of another origin.
// The test holds each announcement until the panel before it has gone.
async function foreignDownload(config) {
  await initialise();
  await intrude(config, "download-link");
  await intrude(config, "download-attachment");
  await report("intruders-downloaded", {});
  await download();
  await report("own-frame-download", {});
  var frame = document.createElement("iframe");
  frame.src = "http://127.0.0.1:" + config.otherPort + "/frame.html?attachment";
  document.body.appendChild(frame);
  await report("clicked-download", {});
  intrude(config, "download-click");
}
