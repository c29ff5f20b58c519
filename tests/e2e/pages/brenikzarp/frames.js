// Frames that try to reach the bridge or to replace the top document without
// moving it, announcements the top document did not use, and documents that
// are not the start page's although their path lies in its folder. Uses
// report(), initialise(), probe(), next() and the api object of the pages
// around it.

// A frame of another origin, made by the start page, that does `what` with
// the query's `extra` members; what it tells afterwards.
function intrudeWith(config, what, extra) {
  var frame = document.createElement("iframe");
  var query = new URLSearchParams(Object.assign({do: what}, extra || {}));
  frame.src = "http://127.0.0.1:" + config.otherPort + "/intruder.html?" + query;
  frame.style.cssText = "width:200px;height:150px;border:0";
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

// The engine stops the page's loads in flight when a load of the window
// begins, before the program can tell who started it and refuse it.
async function reportAgain(name, value) {
  for (;;) {
    try {
      await report(name, value);
      return;
    } catch (error) {
    }
  }
}

// Frames of another origin send themselves, and frames of their own, to
// pages of the start page's origin outside its folder: an HTML page and an
// SVG image shown as a document. None may be shown.
async function framesOutside(config) {
  await initialise();
  var origin = "http://127.0.0.1:" + config.port;
  for (var target of ["/outside.html", "/outside.svg"]) {
    for (var what of ["outside", "outside-nested"])
      await intrudeWith(config, what, {to: origin + target});
  }
  await report("frames-outside-sent", {});
}

// While a call of the start page waits for the user and a download runs, a
// frame of another origin goes elsewhere in its own frame and back through
// the history: the top document stays, so both are answered.
async function frameHistory(config) {
  await initialise();
  var prompted = new Promise(function(resolve) {
    api.promptForFolderOnSuccess = function() { resolve("success"); };
    api.promptForFolderOnError = function() { resolve("error"); };
  });
  api.promptForFolder();
  var progressed;
  var running = new Promise(function(resolve) { progressed = resolve; });
  var downloaded = brenikzarp.download("http://127.0.0.1:" + config.port + "/held.bin", "held.bin",
                                       {onProgress: function() { progressed(); }})
      .then(function(result) { return {size: result.size}; },
            function(error) { return {error: error.name}; });
  await running;
  await intrudeWith(config, "wander");
  await report("frame-stepped", {});
  await report("frame-history", {prompt: await prompted, download: await downloaded});
}

// The start page goes on through pages of its own; in the last a frame of
// another origin steps back through the history, which would move the top
// document. Then the top document steps back itself.
async function frameStepsTop(config) {
  var step = sessionStorage.getItem("steps") || "start";
  if (step === "own") {
    await report("own-stepped-back", {search: location.search});
    return;
  }
  var next = {start: "first", first: "second", second: "third"}[step] || "moved";
  sessionStorage.setItem("steps", next);
  if (step === "second") {
    // A document kept for going back would come back as it was.
    window.addEventListener("pageshow", function(event) {
      if (event.persisted) report("top-moved-back", {search: location.search});
    });
  }
  if (step === "start" || step === "first" || step === "second") {
    location.href = "index.html?" + next;
    return;
  }
  if (step === "third") {
    await initialise();
    await intrudeWith(config, "step-back");
    await reportAgain("stepped-back", {});
    sessionStorage.setItem("steps", "own");
    history.back();
    return;
  }
  await report("top-moved-back", {search: location.search});
}

// The start page announces a navigation it then does not make and goes to
// another page of its own; there a frame of another origin sends the window
// to the address announced before.
async function announceOnce(config) {
  var step = sessionStorage.getItem("once") || "first";
  if (step === "first") {
    sessionStorage.setItem("once", "second");
    var cancelled = new Promise(function(resolve) {
      navigation.addEventListener("navigate", function(event) {
        if (event.destination.url.indexOf("?unmade") < 0) return;
        event.preventDefault();
        setTimeout(resolve, 0);
      });
    });
    location.href = "index.html?unmade";
    await cancelled;
    location.href = "index.html?second";
    return;
  }
  if (step === "second") {
    sessionStorage.setItem("once", "moved");
    await initialise();
    await intrudeWith(config, "send-top", {to: location.origin + "/brenikzarp/index.html?unmade"});
    await reportAgain("sent-top", {});
    return;
  }
  await report("unmade-arrived", {search: location.search});
}

// The window goes to a page of another origin whose path lies in the start
// folder (the same server, by another name), which tries every way to the
// bridge and to a download; back again, the start page reports once a call
// of its own has been answered.
async function otherHost(config) {
  if (location.hostname === "localhost") {
    var tries = tryEveryWay();
    tries.brenikzarp = typeof brenikzarp;
    var download = JSON.stringify({start: 1, url: "http://127.0.0.1:" + config.port + "/frame.html",
                                   name: "reached-download.html"});
    document.dispatchEvent(new CustomEvent("brenikzarp-download", {detail: download}));
    await report("other-host", tries);
    location.href = "http://127.0.0.1:" + config.port + "/brenikzarp/index.html";
    return;
  }
  await initialise();
  if (sessionStorage.getItem("other-host") !== "went") {
    sessionStorage.setItem("other-host", "went");
    location.href = "http://localhost:" + config.port + "/brenikzarp/index.html";
    return;
  }
  await probe();
  await report("other-host-done", {});
}

// The start page makes a call and at once takes an address outside its
// folder by the history's pushState: nothing of the call reaches it there,
// and a download is rejected at once. Back in the folder, a call of its own
// is answered.
async function pushedOut(config) {
  await initialise();
  var answers = [];
  api.readDirectoryOnSuccess = function() { answers.push("success"); };
  api.readDirectoryOnError = function() { answers.push("error"); };
  api.readDirectory(api.data.DataPath);
  history.pushState(null, "", "/elsewhere.html");
  var download = await Promise.race([
    brenikzarp.download("http://127.0.0.1:" + config.port + "/frame.html", "pushed.html")
        .then(function() { return "settled"; }, function(error) { return error.name; }),
    new Promise(function(resolve) { setTimeout(resolve, 5000, "pending"); })
  ]);
  history.pushState(null, "", "/brenikzarp/index.html?back");
  await probe();
  await report("pushed-out", {answers: answers, download: download});
}
