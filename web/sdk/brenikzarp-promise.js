// Promises over the bridge, for a start page of Brenik Zarp. Page-side only:
// it uses nothing but what the program (or brenikzarp-standin.js) gives every
// page, so it works the same in both.
//
//   <script src="brenikzarp-promise.js"></script>
//   var bz = brenikzarpPromise();          // after the page's own `api`, if any
//   function init() { run(); }
//   async function run() {
//     await bz.download("https://example.com/pack.zip", "pack.zip", {onProgress: show});
//     await bz.unzipFile("pack.zip");      // rejects when unzipFileOnError comes
//     var listed = await bz.readDirectory(api.data.DataPath);
//     console.log(listed.data.FileList);
//   }
//   invoke("init");
//
// Each method makes the call through the program's stub and gives a promise
// that settles once the call's own statements and its data sync have run, in
// the order the calls were made: fulfilled with {callbacks, data} (the
// callbacks that came, "unzipFileStart" and so on, and the record as the
// call's data sync gave it), or rejected with an Error that carries the same two when the call's
// OnError callback came, and `reason`: why it failed, as the program's
// "brenikzarpfailure" event on the document told it. A call the program answers with no callback at all
// (an empty name; a file to read that does not exist) is fulfilled.
//
// How: the helper keeps the page's `api` object and turns its callbacks,
// `render` and stubs into accessors. What the page sets there is kept and
// still called, after the helper has noted the statement; every call made
// through a stub, by the helper or by the page itself, is queued, and each
// data sync that is not the answer to "init" settles the oldest one; a
// failure event belongs to the oldest one too, which it comes before the
// error callback of.
(function (root) {
  "use strict";

  var kStubs = ["moveFile", "openBrowser", "openDataFolder", "promptForFolder", "readDirectory",
                "readFile", "unzipFile", "writeFile"];
  var kSuffixes = ["Start", "OnSuccess", "OnError"];
  var kFailureEvent = "brenikzarpfailure";

  function brenikzarpPromise() {
    if (root.api === undefined || root.api === null) root.api = {};
    var api = root.api;
    var pending = [];
    // Set when the program installs its stubs: the next data sync is its
    // answer to "init", which belongs to no call.
    var initAnswer = false;
    var own = {};
    var stubs = {};

    function keep(name, wrapper) {
      if (Object.prototype.hasOwnProperty.call(api, name)) own[name] = api[name];
      Object.defineProperty(api, name, {
        configurable: true,
        enumerable: true,
        get: function () { return wrapper; },
        set: function (value) { own[name] = value; },
      });
    }

    function callOwn(name, self, args) {
      if (typeof own[name] === "function") return own[name].apply(self, args);
      return undefined;
    }

    kStubs.forEach(function (stub) {
      kSuffixes.forEach(function (suffix) {
        var name = stub + suffix;
        keep(name, function () {
          if (pending.length > 0) pending[0].callbacks.push(name);
          return callOwn(name, this, arguments);
        });
      });
      // The stub script assigns the stubs at each answer to "init".
      Object.defineProperty(api, stub, {
        configurable: true,
        enumerable: true,
        get: function () { return stubs[stub]; },
        set: function (programs) {
          initAnswer = true;
          stubs[stub] = typeof programs !== "function" ? programs : function () {
            var call = {name: stub, callbacks: [], reason: undefined, settle: null};
            pending.push(call);
            return programs.apply(this, arguments);
          };
        },
      });
    });

    var document = root.document;
    if (document && typeof document.addEventListener === "function") {
      // Capturing, so that it runs before the page's listeners of the usual kind.
      document.addEventListener(kFailureEvent, function (event) {
        var detail = event.detail;
        if (pending.length > 0 && detail && detail.call === pending[0].name)
          pending[0].reason = String(detail.reason);
      }, true);
    }

    keep("render", function (record) {
      if (initAnswer) {
        initAnswer = false;
      } else if (pending.length > 0) {
        var call = pending.shift();
        // The copy that render gets: later calls set members of `api.data`
        // itself ("api.data.FileData = ..."), but never of this one.
        if (call.settle !== null) call.settle(record);
      }
      return callOwn("render", this, [record]);
    });

    function make(stub) {
      return function () {
        var args = arguments;
        return new Promise(function (resolve, reject) {
          if (typeof stubs[stub] !== "function") {
            reject(new Error("api." + stub + " is not installed yet: call it after init()"));
            return;
          }
          stubs[stub].apply(api, args);
          var call = pending[pending.length - 1];
          call.settle = function (data) {
            var outcome = {callbacks: call.callbacks, data: data};
            if (call.callbacks.indexOf(stub + "OnError") < 0) {
              resolve(outcome);
              return;
            }
            var error = new Error("api." + stub + " failed");
            error.callbacks = outcome.callbacks;
            error.data = data;
            if (call.reason !== undefined) error.reason = call.reason;
            reject(error);
          };
        });
      };
    }

    var bz = {};
    kStubs.forEach(function (stub) { bz[stub] = make(stub); });
    // A download is a promise already, and runs beside the calls: it is
    // handed on as it is, so that one object serves the whole install.
    bz.download = function (url, name, options) {
      if (!root.brenikzarp || typeof root.brenikzarp.download !== "function")
        return Promise.reject(new Error("brenikzarp.download is missing: not the start page's top document"));
      return root.brenikzarp.download(url, name, options);
    };
    return bz;
  }

  root.brenikzarpPromise = brenikzarpPromise;
})(typeof window !== "undefined" ? window : globalThis);
