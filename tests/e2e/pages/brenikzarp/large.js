// Large texts both ways, the way an installer page moves a download: fetch,
// FileReader.readAsDataURL, api.writeFile with small calls right behind it;
// then api.readFile of a large text. Reports digests, which the test compares
// with the disk and with what the headless host gives for the same calls.
// Uses report(), step(), routeCallbacks() and initialise() of the page.

function hexOf(buffer) {
  return Array.prototype.map.call(new Uint8Array(buffer), function(byte) {
    return (byte < 16 ? "0" : "") + byte.toString(16);
  }).join("");
}

async function textDigest(text) {
  return hexOf(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text)));
}

function dataAddress(blob) {
  return new Promise(function(resolve, reject) {
    var reader = new FileReader();
    reader.onload = function() { resolve(reader.result); };
    reader.onerror = function() { reject(reader.error); };
    reader.readAsDataURL(blob);
  });
}

async function large(config) {
  var blocked = [];
  document.addEventListener("securitypolicyviolation", function(event) {
    blocked.push(event.blockedURI);
  });
  // The events by which a large value reaches the page instead of its
  // statement; a value that went as its statement after all fires none.
  var valueEvents = 0;
  ["external-invoke-file-data", "external-invoke-data-sync"].forEach(function(name) {
    document.addEventListener(name, function() { valueEvents++; });
  });
  await initialise();
  var seen = [], renders = 0, wanted = 0, settled = null;
  var readDigest = null, renderDigest = null, renderDistinct = null;
  routeCallbacks(function(name) {
    seen.push({event: name, fileList: api.data.FileList});
    if (name === "readFileOnSuccess") readDigest = textDigest(api.data.FileData);
  });
  api.render = function(copy) {
    seen.push({event: "render", fileList: copy.FileList});
    if (copy.FileData.length > 0 && renderDigest === null) {
      renderDigest = textDigest(copy.FileData);
      renderDistinct = copy !== api.data;
    }
    renders++;
    if (settled && renders === wanted) settled();
  };
  function answered(count) {
    wanted = renders + count;
    return new Promise(function(resolve) { settled = resolve; });
  }

  var address = await dataAddress(await (await fetch(config.download)).blob());
  step("writing " + address.length + " characters");
  var done = answered(3);
  var start = performance.now();
  api.writeFile("big.bin", address, true);
  api.readDirectory(api.data.DataPath);
  api.writeFile("after.txt", "small", false);
  await done;
  var writeSeconds = (performance.now() - start) / 1000;
  address = null;

  // The read's statements reach a page that has redefined, right after its
  // calls, what a script of the program might use, and whose callback and
  // render throw; a small call follows.
  step("reading");
  var globals = Object.getOwnPropertyNames(window).sort().join();
  done = answered(2);
  start = performance.now();
  api.readFile("big.txt");
  api.readDirectory(api.data.DataPath);
  var saved = {parse: JSON.parse, CustomEvent: window.CustomEvent,
               dispatchEvent: EventTarget.prototype.dispatchEvent,
               detail: Object.getOwnPropertyDescriptor(CustomEvent.prototype, "detail")};
  JSON.parse = function() { throw new Error("JSON.parse redefined"); };
  window.CustomEvent = function() { throw new Error("CustomEvent redefined"); };
  EventTarget.prototype.dispatchEvent = function() { throw new Error("dispatchEvent redefined"); };
  Object.defineProperty(CustomEvent.prototype, "detail", {get: function() { return "redefined"; }});
  var thrown = [];
  var onError = function(event) { thrown.push(event.message); };
  window.addEventListener("error", onError);
  var render = api.render;
  api.render = function(copy) { render(copy); throw new Error("from render"); };
  api.readFileOnSuccess = function() {
    seen.push({event: "readFileOnSuccess"});
    readDigest = textDigest(api.data.FileData);
    throw new Error("from the callback");
  };
  await done;
  var readSeconds = (performance.now() - start) / 1000;
  // The last render's error is reported once its statement has ended.
  await new Promise(function(resolve) { setTimeout(resolve, 0); });
  window.removeEventListener("error", onError);
  api.render = render;
  JSON.parse = saved.parse;
  window.CustomEvent = saved.CustomEvent;
  EventTarget.prototype.dispatchEvent = saved.dispatchEvent;
  Object.defineProperty(CustomEvent.prototype, "detail", saved.detail);
  var result = {
    writeEvents: seen.slice(0, 8),
    readEvents: seen.slice(8).map(function(entry) { return entry.event; }),
    readDigest: await readDigest,
    renderDigest: await renderDigest,
    renderDistinct: renderDistinct,
    thrown: thrown,
    newGlobals: Object.getOwnPropertyNames(window).sort().join() === globals ? [] :
        Object.getOwnPropertyNames(window).filter(function(name) {
          return globals.split(",").indexOf(name) < 0;
        }),
    fileDataLength: api.data.FileData.length,
    writeSeconds: writeSeconds,
    readSeconds: readSeconds,
    blocked: blocked,
    valueEvents: valueEvents,
    resources: performance.getEntriesByType("resource").map(function(entry) {
      return entry.name;
    }).filter(function(name) { return name.indexOf("relay") >= 0; })
  };
  step("large done");
  await report("large", result);
}

// The start page's own script, a frame of another origin and one of its own
// try the private scheme; then the page goes to a document of another origin
// that tries too. A call of the page's own after the frames is answered
// after anything that got through.
async function schemeAttempts(config) {
  await initialise();
  var renders = 0, inits = 0;
  routeCallbacks(function(name) { if (name === "render") renders++; });
  window.init = function() { inits++; };
  var result = {page: await tryTheScheme(), frames: {}};
  // A frame of the start page's origin is in its folder: one outside it is
  // not shown at all.
  var frames = ["http://127.0.0.1:" + config.otherPort + "/brenikzarp/scheme_frame.html",
                "http://127.0.0.1:" + config.port + "/brenikzarp/scheme_frame.html"];
  await new Promise(function(resolve) {
    window.addEventListener("message", function(event) {
      if (!event.data || !event.data.schemeFrame) return;
      result.frames[event.data.schemeFrame] = event.data.outcomes;
      if (Object.keys(result.frames).length === frames.length) resolve();
    });
    frames.forEach(function(address) {
      var frame = document.createElement("iframe");
      frame.src = address;
      document.body.appendChild(frame);
    });
  });
  var answered = new Promise(function(resolve) {
    api.render = function() { renders++; resolve(); };
  });
  api.readDirectory(api.data.DataPath);
  await answered;
  result.renders = renders;
  result.inits = inits;
  await report("scheme-attempts", result);
  location.href = "http://127.0.0.1:" + config.otherPort + "/scheme_away.html";
}
