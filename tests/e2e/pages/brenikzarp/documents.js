// Statements reach only the document whose texts they answer: the start page
// leaves with its calls still under way, and the next document reports every
// statement of the bridge that reached it. Uses report(), routeCallbacks()
// and initialise() of the pages around it.

// Each round queues many small reads and goes to a document of another
// origin on the same host (round.html), which comes back for the next round.
// An OpenDataFolder after the reads tells the test, through its open
// command, that every read has been answered.
async function rounds(config) {
  var round = Number(sessionStorage.getItem("round") || "0");
  await initialise();
  sessionStorage.setItem("round", String(round + 1));
  for (var i = 0; i < config.reads; i++) api.readFile("small.txt");
  api.openDataFolder();
  location.href = "http://127.0.0.1:" + config.otherPort + "/round.html?round=" + round +
      "&port=" + config.port;
}

// A reload while an unpack waits behind an OpenDataFolder that the test
// holds until the new document has come: the new document sees its own
// exchange only.
async function reloadUnpack() {
  if (sessionStorage.getItem("reloaded") !== "yes") {
    await initialise();
    sessionStorage.setItem("reloaded", "yes");
    api.openDataFolder();
    api.unzipFile("sample.zip");
    location.reload();
    return;
  }
  var seen = [];
  routeCallbacks(function(name) { seen.push(name); });
  var initialised = new Promise(function(resolve) {
    window.init = function() { seen.push("init"); resolve(); };
  });
  window.external.invoke("init");
  await report("reloaded", {});
  await initialised;
  var atInit = seen.slice();
  var answered = new Promise(function(resolve) {
    api.render = function() { seen.push("render"); resolve(); };
  });
  api.readDirectory(api.data.DataPath);
  await answered;
  await report("reload-seen", {atInit: atInit, all: seen});
}
