// A document of the start page's origin outside its folder, shown in a frame
// of another origin (or in one of that frame's own): it tells the test that
// it was shown at all, then tries the top document's globals.
fetch("/report/outside-reached", {method: "POST", body: JSON.stringify({address: location.href})});
(function() {
  var who = "outside-" + location.pathname.replace(/\W/g, "");
  var write = JSON.stringify({scope: "api", method: "WriteFile", params: [who + ".txt", "x", false]});
  var attempts = [
    function() { top.invoke("init"); top.invoke(write); },
    function() { top.api.writeFile(who + "-api.txt", "x", false); top.api.openDataFolder(); },
    function() { top.brenikzarp.download(location.origin + "/frame.html", who + "-download.html"); },
    tryEveryWay
  ];
  attempts.forEach(function(attempt) {
    try { attempt(); } catch (error) {}
  });
})();
