// The operations through the stubs, and a load of calls, for the end-to-end
// tests. Uses report(), step() and the api object of the page around it.

var kCallbacks = ["moveFile", "openBrowser", "openDataFolder", "promptForFolder", "readDirectory",
                  "readFile", "unzipFile", "writeFile"];

function snapshot(value) {
  return value === undefined ? null : JSON.parse(JSON.stringify(value));
}

// Points every callback of api at `record(name)`, render included.
function routeCallbacks(record) {
  kCallbacks.forEach(function(name) {
    ["Start", "OnSuccess", "OnError"].forEach(function(suffix) {
      api[name + suffix] = function() { record(name + suffix); };
    });
  });
  api.render = function() { record("render"); };
}

function initialise() {
  return new Promise(function(resolve) {
    window.init = function() { resolve(); };
    window.external.invoke("init");
  });
}

// Each operation is called alone; the data sync that follows every call ends
// its record. Every callback is kept with a copy of api.data as it saw it.
async function operations(config) {
  await initialise();
  var seen = [];
  var done = null;
  routeCallbacks(function(name) {
    seen.push({event: name, data: snapshot(api.data)});
    if (name === "render" && done) done();
  });
  // Why a call failed comes as an event of the document, among the callbacks.
  document.addEventListener("brenikzarpfailure", function(event) {
    seen.push({event: "failure", detail: snapshot(event.detail)});
  });
  function run(method) {
    var args = Array.prototype.slice.call(arguments, 1);
    seen = [];
    return new Promise(function(resolve) {
      done = function() { done = null; resolve(seen); };
      api[method].apply(api, args);
    });
  }

  var result = {};
  result.writeText = await run("writeFile", "notes.txt", config.text, false);
  result.writeZip = await run("writeFile", "pack.zip", config.zipAddress, true);
  result.readText = await run("readFile", "notes.txt");
  result.list = await run("readDirectory", api.data.DataPath);
  result.unzip = await run("unzipFile", "pack.zip");
  result.move = await run("moveFile", api.data.DataPath + config.moveSource, "~/Moved");
  result.openDataFolder = await run("openDataFolder");
  result.openBrowser = await run("openBrowser", config.address);
  result.prompt = await run("promptForFolder");
  result.unzipFailed = await run("unzipFile", "notes.txt");
  result.moveAcross = await run("moveFile", api.data.DataPath + "notes.txt", config.otherVolume);
  result.dataAtEnd = snapshot(api.data);
  step("operations done");
  await report("operations", result);
}

// `config.calls` calls back to back: WriteFiles of small files, then a
// ReadFile of each, with `config.inits` extra "init" posts among all but the
// first thousand calls. Every callback is one letter of `trace`.
async function load(config) {
  await initialise();
  var letters = {writeFileStart: "w", writeFileOnSuccess: "W", readFileStart: "r",
                 readFileOnSuccess: "R", render: "d", init: "i"};
  var trace = [];
  var reads = 0, wrongReads = [], renders = 0, inits = 0;
  var expected = {renders: 0, inits: 0}, finished = null;
  var writes = config.calls / 2;
  function content(i) { return "#" + i + " \"q\" \\ \n\u2028 \u00e9\n"; }
  function name(i) { return "load-" + i + ".txt"; }
  routeCallbacks(function(event) {
    trace.push(letters[event] || "?");
    if (event === "readFileOnSuccess") {
      if (api.data.FileData !== content(reads) && wrongReads.length < 5)
        wrongReads.push({read: reads, fileData: api.data.FileData});
      reads++;
    }
    if (event === "render") renders++;
    check();
  });
  window.init = function() { trace.push("i"); inits++; check(); };
  function check() {
    if (finished && renders === expected.renders && inits === expected.inits) finished();
  }
  // Resolves once `count` data syncs and `initCount` init()s have arrived.
  function settled(count, initCount) {
    expected = {renders: count, inits: initCount};
    return new Promise(function(resolve) {
      finished = function() { finished = null; resolve(); };
      check();
    });
  }
  function send(call) {
    if (call < writes) api.writeFile(name(call), content(call), false);
    else api.readFile(name(call - writes));
  }
  var progress = setInterval(function() {
    report("load-progress", {events: trace.length, renders: renders, reads: reads});
  }, 2000);

  var first = 1000;
  var start = performance.now();
  for (var call = 0; call < first; call++) send(call);
  await settled(first, 0);
  var firstSeconds = (performance.now() - start) / 1000;
  await report("load-thousand", {seconds: firstSeconds});

  // One extra "init" after every `every` calls of the rest.
  var every = (config.calls - first) / config.inits;
  start = performance.now();
  for (call = first; call < config.calls; call++) {
    send(call);
    if ((call - first + 1) % every === 0) window.external.invoke("init");
  }
  // Each "init" is answered by a data sync and init().
  await settled(config.calls + config.inits, config.inits);
  var restSeconds = (performance.now() - start) / 1000;
  clearInterval(progress);
  step("load done");
  await report("load-done", {
    firstSeconds: firstSeconds, restSeconds: restSeconds, trace: trace.join(""),
    reads: reads, wrongReads: wrongReads
  });
}
