// The promise helper (web/sdk/brenikzarp-promise.js) under Node: over the
// stand-in, as a page opened in a plain browser would use it, and over a
// program played by hand, which says exactly what the page is told and when.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import test from "node:test";
import vm from "node:vm";

const SDK = path.resolve(import.meta.dirname, "..", "..", "web", "sdk");
const DATA = "/home/ana/.local/share/BrenikZarp/";

function load(context, file) {
  const filename = path.join(SDK, file);
  vm.runInContext(fs.readFileSync(filename, "utf8"), context, {filename});
}

// A page's window with no program in it: `document` is an event target.
// Without MessageChannel the stand-in takes its turns by timers, which keep
// Node's loop alive where an unreferenced port would not.
function page() {
  const globals = {
    document: new EventTarget(), CustomEvent, setTimeout, clearTimeout, console,
    TextEncoder, TextDecoder, URL, Response, crypto, atob,
  };
  globals.window = globals;
  return vm.createContext(globals);
}

// The stand-in and the helper in one page, once the stand-in has answered "init".
async function overStandIn(files) {
  const context = page();
  context.brenikzarpStandinOptions = {home: "/home/ana", files};
  load(context, "brenikzarp-standin.js");
  load(context, "brenikzarp-promise.js");
  const bz = vm.runInContext("brenikzarpPromise()", context);
  await new Promise((resolve) => {
    context.init = resolve;
    vm.runInContext('invoke("init")', context);
  });
  return {bz, context};
}

async function failureOf(promise) {
  return promise.then(() => assert.fail("fulfilled"), (error) => error);
}

test("a failed call's rejection carries the reason the stand-in tells, as its log line says it", async () => {
  const {bz, context} = await overStandIn({"notes.txt": "Hello", "downloads/x.txt": "x"});
  // [call, its arguments, the reason]
  const cases = [
    ["writeFile", ["missing/notes.txt", "x", false], "can't write missing/notes.txt: No such file or directory"],
    ["writeFile", ["../notes.txt", "x", false], "can't write ../notes.txt: the name leads out of the data folder"],
    ["readFile", ["downloads"], "can't read downloads: Is a directory"],
    ["readDirectory", ["/home/ana/nowhere"], "can't list /home/ana/nowhere: No such file or directory"],
    ["unzipFile", ["missing.zip"], "can't unpack missing.zip: No such file or directory"],
    ["moveFile", [DATA + "notes.txt", ""], `can't move ${DATA}notes.txt to : empty destination`],
    ["promptForFolder", [], "can't choose a folder: zenity exited with status 1"],
  ];
  // All made at once: each rejection gets its own call's reason.
  const errors = await Promise.all(cases.map(([call, args]) => failureOf(bz[call](...args))));
  for (const [k, [call, , reason]] of cases.entries()) {
    assert.equal(errors[k].reason, reason, call);
    assert.equal(errors[k].callbacks.at(-1), call + "OnError");
  }
  assert.deepEqual([...context.brenikzarpStandin.log.filter((line) => line.startsWith("can't"))],
                   cases.map((c) => c[2]));
});

test("the stand-in tells the document right before the error callback, with the call and the callback", async () => {
  const {bz, context} = await overStandIn({"notes.txt": "Hello"});
  const seen = [];
  context.document.addEventListener("brenikzarpfailure", (event) => seen.push({...event.detail}));
  context.api.unzipFileOnError = () => seen.push("unzipFileOnError");
  context.api.unzipFileOnSuccess = () => seen.push("unzipFileOnSuccess");
  await failureOf(bz.unzipFile("notes.txt"));
  await bz.writeFile("pack.zip", "data:application/zip;base64,UEsFBgAAAAAAAAAAAAAAAAAAAAAAAA==", true);
  await bz.unzipFile("pack.zip");
  assert.deepEqual(seen, [
    {call: "unzipFile", callback: "unzipFileOnError",
     reason: `can't unpack notes.txt: ${DATA}notes.txt: Not a zip archive`},
    "unzipFileOnError",
    "unzipFileOnSuccess",
  ]);
});

// A program played by hand: its stubs only note the calls; `tell` runs what
// the program would have the page run.
function overProgram() {
  const context = page();
  load(context, "brenikzarp-promise.js");
  const bz = vm.runInContext("brenikzarpPromise()", context);
  vm.runInContext('api.unzipFile = function () {}; api.moveFile = function () {};', context);
  const sync = 'api.render({DataPath: "", OperativeSystem: "linux", FileList: "", ChosenFolder: "", FileData: "", Version: 8})';
  vm.runInContext(sync, context);  // the answer to "init"
  return {
    bz,
    fail(call, reason) {
      context.document.dispatchEvent(new CustomEvent("brenikzarpfailure", {detail: {call, callback: call + "OnError", reason}}));
    },
    tell(...statements) { for (const s of [...statements, sync]) vm.runInContext(s, context); },
  };
}

test("the helper ties each reason to the oldest call waiting, and to nothing else", async () => {
  const program = overProgram();
  const first = failureOf(program.bz.unzipFile("a.zip"));
  const second = failureOf(program.bz.moveFile("/x", "/y"));
  const third = program.bz.unzipFile("b.zip");
  const fourth = failureOf(program.bz.unzipFile("c.zip"));

  // A reason naming another call than the oldest one belongs to neither.
  program.fail("moveFile", "not the oldest call's");
  program.fail("unzipFile", "the first one's");
  program.tell("api.unzipFileStart()", "api.unzipFileOnError()");
  program.tell("api.moveFileStart()", "api.moveFileOnError()");
  program.tell("api.unzipFileStart()", "api.unzipFileOnSuccess()");
  program.fail("unzipFile", "the fourth one's");
  program.tell("api.unzipFileStart()", "api.unzipFileOnError()");

  assert.equal((await first).reason, "the first one's");
  const moved = await second;
  assert.equal(moved.reason, undefined);
  assert.ok(!("reason" in moved));
  assert.deepEqual([...(await third).callbacks], ["unzipFileStart", "unzipFileOnSuccess"]);
  assert.equal((await fourth).reason, "the fourth one's");
});
