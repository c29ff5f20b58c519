// The window's page scripts (platform/gtk/relay/scripts/) run here without a
// window: each file is evaluated as it is built into the program, in a
// context of its own with stand-ins of the engine's globals, and called with
// a configuration object as the program's would be.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import test from "node:test";
import vm from "node:vm";

const ROOT = path.resolve(import.meta.dirname, "..", "..");
const SCRIPTS = path.join(ROOT, "platform", "gtk", "relay", "scripts");
const SERVED = JSON.parse(fs.readFileSync(path.join(ROOT, "tests", "data", "served_documents.json"), "utf8"));
const STANDIN = path.join(ROOT, "web", "sdk", "brenikzarp-standin.js");

const START = "https://example.com/brenikzarp/index.html";
const FOLDER = "/brenikzarp/";

// Evaluates `file` in a context whose global object is `globals` (also its
// `window` and `top`) and calls the function it is with `config`.
function run(file, globals, config) {
  const filename = path.join(SCRIPTS, file);
  globals.window = globals;
  globals.top = globals;
  const context = vm.createContext(globals);
  const script = vm.runInContext(fs.readFileSync(filename, "utf8"), context, {filename});
  assert.equal(typeof script, "function", `${file} is one function`);
  script(config);
  return context;
}

function pageDocument(address) {
  const document = new EventTarget();
  document.baseURI = address;
  return document;
}

// The page's documents that a start page serves, as the served-document table
// has them; a document always has an address, so those without one are left
// to the program's own test.
function servedCases() {
  const cases = [];
  for (const start of SERVED.starts) {
    for (const document of start.documents) {
      if (document.address === null || !URL.canParse(document.address)) continue;
      cases.push({start: start.start, folder: start.folder, address: document.address, served: document.served});
    }
  }
  return cases;
}

// ---- the download shim ----------------------------------------------------

function downloadShim(address = START, start = START, folder = FOLDER) {
  const document = pageDocument(address);
  const requests = [];
  document.addEventListener("download-request", (event) => requests.push(JSON.parse(event.detail)));
  const globals = {document, location: new URL(address), URL, CustomEvent, setTimeout};
  const config = {start, folder, requestEvent: "download-request", answerEvent: "download-answer"};
  run("download_shim.js", globals, config);
  return {
    globals,
    config,
    requests,
    download: globals.brenikzarp && globals.brenikzarp.download,
    answer(detail) { document.dispatchEvent(new CustomEvent("download-answer", {detail})); },
  };
}

// The stand-in's downloads, which must check the same arguments and fail
// with the same names and texts as the program's; its fetch only records the
// address it was given.
function standIn() {
  const fetched = [];
  const globals = {
    module: {exports: {}}, URL, setTimeout, clearTimeout, TextEncoder, TextDecoder, console,
    fetch(url) { fetched.push(url); return Promise.reject(new Error("no network here")); },
  };
  const context = vm.createContext(globals);
  vm.runInContext(fs.readFileSync(STANDIN, "utf8"), context, {filename: STANDIN});
  const bridge = new globals.module.exports.Bridge(() => {}, {});
  return {
    fetched,
    texts: globals.module.exports.downloadTexts,
    download: (url, name, options) => bridge.download(url, name, options, START),
  };
}

const SHA = "0123456789abcdef".repeat(4);
const ABORTED = AbortSignal.abort();

// [what, url, name, options, the error's name, or the address asked for]
const ARGUMENT_CASES = [
  ["an https address", "https://files.example/a.zip", "a.zip", undefined, {url: "https://files.example/a.zip"}],
  ["http to 127.0.0.1", "http://127.0.0.1:9/a.zip", "a.zip", {}, {url: "http://127.0.0.1:9/a.zip"}],
  ["http to localhost", "http://localhost/a.zip", "a.zip", {}, {url: "http://localhost/a.zip"}],
  ["http to [::1]", "http://[::1]/a.zip", "a.zip", {}, {url: "http://[::1]/a.zip"}],
  ["an address relative to the document", "files/a.zip", "a.zip", {}, {url: "https://example.com/brenikzarp/files/a.zip"}],
  ["a digest in capitals and a size of nothing", "https://x.example/a", "a", {sha256: SHA.toUpperCase(), size: 0}, {url: "https://x.example/a"}],
  ["http to another machine", "http://files.example/a.zip", "a.zip", {}, "UrlError"],
  ["another scheme", "ftp://files.example/a.zip", "a.zip", {}, "UrlError"],
  ["an address that is not a text", 42, "a.zip", {}, "UrlError"],
  ["an address that does not parse", "https://", "a.zip", {}, "UrlError"],
  ["the address before the name", "ftp://files.example/a.zip", "", {}, "UrlError"],
  ["an empty name", "https://x.example/a", "", {}, "NameError"],
  ["a name that is not a text", "https://x.example/a", 7, {}, "NameError"],
  ["a digest too short", "https://x.example/a", "a", {sha256: "ab"}, "TypeError"],
  ["a digest not hexadecimal", "https://x.example/a", "a", {sha256: "g".repeat(64)}, "TypeError"],
  ["a digest that is not a text", "https://x.example/a", "a", {sha256: 5}, "TypeError"],
  ["a negative size", "https://x.example/a", "a", {size: -1}, "TypeError"],
  ["a size with a fraction", "https://x.example/a", "a", {size: 1.5}, "TypeError"],
  ["a size beyond a safe integer", "https://x.example/a", "a", {size: 2 ** 53}, "TypeError"],
  ["a size that is a text", "https://x.example/a", "a", {size: "5"}, "TypeError"],
  ["an aborted signal", "https://x.example/a", "a", {signal: ABORTED}, "AbortError"],
  ["a wrong size before an aborted signal", "https://x.example/a", "a", {size: -1, signal: ABORTED}, "TypeError"],
];

// What a call comes to: the error's name and message, or the address asked for.
async function outcome(promise, asked) {
  let settled = null;
  promise.then(() => { settled = {fulfilled: true}; }, (error) => { settled = {name: error.name, message: error.message}; });
  await new Promise((resolve) => setImmediate(resolve));
  if (settled !== null) return settled;
  return {url: asked()};
}

test("the download shim checks its arguments as the stand-in does", async (t) => {
  for (const [what, url, name, options, expected] of ARGUMENT_CASES) {
    await t.test(what, async () => {
      const shim = downloadShim();
      const got = await outcome(shim.download(url, name, options), () => shim.requests.at(-1)?.url);
      const other = standIn();
      const theirs = await outcome(other.download(url, name, options), () => other.fetched.at(-1));
      if (typeof expected === "string") {
        assert.equal(got.name, expected);
        assert.equal(shim.requests.length, 0, "nothing is asked of the program");
        assert.deepEqual(theirs, got);
      } else {
        assert.deepEqual(got, expected);
        assert.equal(other.fetched.at(-1), expected.url);
      }
    });
  }
});

test("the download shim asks the program with the checked values and settles by its answers", async () => {
  const shim = downloadShim();
  const done = shim.download("https://x.example/a", "a", {sha256: SHA, size: 3});
  assert.deepEqual(shim.requests, [{start: 1, url: "https://x.example/a", name: "a", sha256: SHA, size: 3}]);
  shim.answer({id: 1, size: 3, sha256: SHA});
  assert.deepEqual({...(await done)}, {size: 3, sha256: SHA});

  const refused = shim.download("https://x.example/b", "b");
  shim.answer({id: 2, error: "HttpError", status: 404});
  await assert.rejects(refused, (error) => {
    assert.equal(error.name, "HttpError");
    assert.equal(error.message, "The server did not send the file. (404)");
    assert.equal(error.status, 404);
    return true;
  });
});

test("the download shim rejects a call from a document that has left the start folder", async () => {
  const shim = downloadShim();
  shim.globals.location = new URL("https://example.com/uploads/page.html");
  await assert.rejects(shim.download("https://x.example/a", "a"), {name: "DocumentError"});
  assert.equal(shim.requests.length, 0);
});

test("the download errors have the same names and texts in the shim and the stand-in", async () => {
  const texts = standIn().texts;
  const source = fs.readFileSync(path.join(SCRIPTS, "download_shim.js"), "utf8");
  const table = /var texts = \{([^}]*)\}/.exec(source);
  assert.ok(table, "the shim has one table of texts");
  const names = [...table[1].matchAll(/^\s*(\w+):/gm)].map((match) => match[1]);
  assert.deepEqual(names.toSorted(), Object.keys(texts).toSorted());
  for (const [id, name] of names.entries()) {
    const shim = downloadShim();
    for (let i = 0; i <= id; i++) void shim.download("https://x.example/a", "a").catch(() => {});
    const settled = shim.download("https://x.example/a", "a");
    shim.answer({id: id + 2, error: name});
    await assert.rejects(settled, (error) => {
      assert.equal(error.name, name);
      assert.equal(error.message, texts[name]);
      return true;
    });
  }
});

test("the download shim is given only to the documents the program serves", () => {
  for (const c of servedCases()) {
    const shim = downloadShim(c.address, c.start, c.folder);
    assert.equal(typeof shim.download === "function", c.served, c.address);
  }
});

// ---- the relay ------------------------------------------------------------

function relay(options = {}) {
  const address = options.address ?? START;
  const document = pageDocument(address);
  const messages = [], downloads = [], notices = [], requests = [];
  const handler = (list) => ({postMessage: (message) => list.push(message)});
  const globals = {
    document, location: new URL(address), URL, crypto,
    webkit: {messageHandlers: {invoke: handler(messages), download: handler(downloads), notice: handler(notices)}},
    fetch(url, init) {
      requests.push({url, init});
      return options.refuse ? Promise.resolve({ok: false}) : Promise.resolve({ok: true});
    },
  };
  const config = {
    start: options.start ?? START, folder: options.folder ?? FOLDER, secret: options.secret ?? "key",
    threshold: options.threshold ?? 4, piece: options.piece ?? 3, address: "relay://text/",
    messageHandler: "invoke", downloadHandler: "download", noticeHandler: "notice",
    postEvent: "post", downloadEvent: "download-request", panelEventPrefix: "panel-", historyStepEvent: "step",
  };
  run("relay.js", globals, config);
  return {
    config, messages, downloads, notices, requests,
    post(detail) { document.dispatchEvent(new CustomEvent("post", {detail})); },
  };
}

const settle = () => new Promise((resolve) => setImmediate(resolve));
// The document's name, the text's number and ":" before each text.
const MESSAGE = /^([0-9a-f]{32})(\d+):([\s\S]*)$/;

// Every piece of a long text, as the requests give them, in order.
function pieces(requests) {
  return requests.map(({url, init}) => {
    const [name, number, length, index, count] = url.slice("relay://text/".length).split("/");
    assert.equal(Number(length), init.body.length, "the address gives the piece's length");
    assert.equal(init.headers["Content-Type"], "text/plain;charset=utf-8;key=key");
    return {name, number: Number(number), index: Number(index), count: Number(count), body: init.body};
  });
}

const PAIR = "\u{1F600}";
// Pieces of 3 code units at most, but 4 where a cut would split a pair.
const CUT_CASES = [
  ["plain text", "abcdefgh"],
  ["a pair across the first cut", "ab" + PAIR + "cdef"],
  ["a pair just before a cut", "a" + PAIR + "bcdef"],
  ["pairs only", PAIR.repeat(5)],
  ["a pair at the end", "abcd" + PAIR],
  ["a lone high surrogate at a cut", "ab\ud83dcdef"],
  ["a lone low surrogate at a cut", "abc\ude00def"],
];

test("the relay cuts a long text between characters, never inside a surrogate pair", async (t) => {
  for (const [what, text] of CUT_CASES) {
    await t.test(what, async () => {
      const r = relay();
      r.post(text);
      await settle();
      assert.deepEqual(r.messages, []);
      const parts = pieces(r.requests);
      assert.ok(parts.length > 1);
      assert.equal(parts.map((part) => part.body).join(""), text);
      parts.forEach((part, i) => {
        assert.equal(part.index, i);
        assert.equal(part.count, parts.length);
        assert.equal(part.number, 0);
        assert.match(part.name, /^[0-9a-f]{32}$/);
        assert.ok(part.body.length >= 1 && part.body.length <= 4);
        const last = part.body.charCodeAt(part.body.length - 1);
        const next = text.charCodeAt(parts.slice(0, i + 1).reduce((sum, p) => sum + p.body.length, 0));
        assert.ok(!(last >= 0xd800 && last <= 0xdbff && next >= 0xdc00 && next <= 0xdfff),
                  `piece ${i} ends inside a pair`);
      });
    });
  }
});

test("the relay sends a text by message when it is short, there is no key, or the scheme refuses it", async () => {
  const cases = [
    ["as long as the threshold", {}, "abcd"],
    ["no key", {secret: ""}, "abcdefgh"],
    ["refused by the scheme", {refuse: true}, "abcdefgh"],
  ];
  for (const [what, options, text] of cases) {
    const r = relay(options);
    r.post(text);
    r.post(12);
    await settle();
    assert.equal(r.messages.length, 1, what);
    const [, , number, posted] = MESSAGE.exec(r.messages[0]);
    assert.deepEqual([number, posted], ["0", text], what);
  }
});

test("the relay numbers each document's texts in the order posted", async () => {
  const r = relay({threshold: 100});
  ["one", "two", "three"].forEach((text) => r.post(text));
  await settle();
  const parsed = r.messages.map((message) => MESSAGE.exec(message));
  assert.deepEqual(parsed.map((m) => [m[2], m[3]]), [["0", "one"], ["1", "two"], ["2", "three"]]);
  assert.equal(new Set(parsed.map((m) => m[1])).size, 1);
});

test("the relay forwards only from the documents the program serves", async () => {
  for (const c of servedCases()) {
    const r = relay({address: c.address, start: c.start, folder: c.folder});
    r.post("text");
    await settle();
    assert.equal(r.messages.length, c.served ? 1 : 0, c.address);
  }
});

test("the configuration is the function's alone: changing it afterwards changes nothing", async () => {
  const r = relay({threshold: 100});
  Object.assign(r.config, {threshold: 0, secret: "", folder: "/", messageHandler: "download"});
  r.post("abcdefgh");
  await settle();
  assert.equal(r.messages.length, 1);
  assert.equal(r.requests.length, 0);

  const shim = downloadShim();
  Object.assign(shim.config, {folder: "/elsewhere/", requestEvent: "other"});
  void shim.download("https://x.example/a", "a");
  assert.equal(shim.requests.length, 1);
  for (const name of Object.getOwnPropertyNames(shim.globals))
    assert.notEqual(shim.globals[name], shim.config, `the global ${name}`);
});
