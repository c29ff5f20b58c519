// Requests to the window's private scheme from where its relay is not. Each
// way posts an "init", a WriteFile of a file named after the document and the
// way, and an OpenDataFolder, without the relay's key or with a guessed one,
// under a guessed document name, and asks for what is not a text; the test looks on disk
// and in the open command's record for anything that got through. Resolves
// to how each request ended.
async function tryTheScheme() {
  var who = location.hostname + "-" + location.port + (window.top === window ? "-top" : "-frame");
  var zeros = "00000000000000000000000000000000";
  var keys = {none: null, zeros: zeros, fs: "ffffffffffffffffffffffffffffffff", short: "0"};
  var outcomes = {};
  for (var way in keys) {
    var file = "scheme-" + who + "-" + way + ".txt";
    var texts = ["init", JSON.stringify({scope: "api", method: "WriteFile", params: [file, "x", false]}),
                 JSON.stringify({scope: "api", method: "OpenDataFolder", params: []})];
    for (var number = 0; number < texts.length; number++) {
      var headers = {"Content-Type": "text/plain;charset=utf-8" +
                     (keys[way] === null ? "" : ";key=" + keys[way])};
      try {
        // The relay's form of address: document, number, length, piece, pieces.
        var address = "brenikzarp-relay://text/" + zeros + "/" + number + "/" +
            texts[number].length + "/0/1";
        var response = await fetch(address,
                                    {method: "POST", body: texts[number], headers: headers});
        outcomes[way + number] = "answered " + response.status;
      } catch (error) {
        outcomes[way + number] = error.name;
      }
    }
    // And an address of another form, which the scheme answers with nothing.
    try {
      var answer = await fetch("brenikzarp-relay://value/0/0", {headers: headers});
      outcomes[way + "value"] = "answered " + answer.status;
    } catch (error) {
      outcomes[way + "value"] = error.name;
    }
  }
  return outcomes;
}
