"""brenikzarp.install and brenikzarp.remove of the browser stand-in, under
Node against a loopback server: the archive unpacked as it is, the same error
names and phases as the program, and the destination as it was after a
failure."""

import http.server
import io
import json
import os
import shutil
import stat
import subprocess
import threading
import unittest
import zipfile

NODE = shutil.which("node")
SDK_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web", "sdk")


def archive(entries) -> bytes:
    """A zip of (name, text, mode) entries; a mode with S_IFLNK makes a link."""
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as out:
        for name, text, mode in entries:
            info = zipfile.ZipInfo(name)
            info.create_system = 3
            info.external_attr = mode << 16
            out.writestr(info, text)
    return data.getvalue()


FILE = stat.S_IFREG | 0o644
PRODUCT = archive([("share/demo/song.txt", "la", FILE), ("ana_at_home/x.txt", "x", FILE),
                   ("bin/tool", "#!/bin/sh\n", stat.S_IFREG | 0o755),
                   ("lib/current", "v1", stat.S_IFLNK | 0o777), ("lib/v1/core.txt", "c", FILE)])
SECOND = archive([("second.txt", "2", FILE)])
ESCAPE = archive([("ok.txt", "ok", FILE), ("out", "../../x", stat.S_IFLNK | 0o777)])
DAMAGED = bytearray(archive([("a.txt", "a" * 200, FILE), ("b/broken.txt", "b" * 200, FILE)]))
_at = DAMAGED.find(b"b/broken.txt") + len("b/broken.txt")
DAMAGED[_at:_at + 4] = b"\xff\xff\xff\xff"
ARCHIVES = {"/tool.zip": PRODUCT, "/second/tool.zip": SECOND, "/escape/tool.zip": ESCAPE,
            "/damaged/tool.zip": bytes(DAMAGED)}

SCRIPT = r"""
const standin = require(process.env.BZ_SDK_DIR + "/brenikzarp-standin.js");
const bridge = new standin.Bridge(() => {}, {home: "/home/ana"});
const files = "http://127.0.0.1:" + process.argv[1];
const data = "/home/ana/.local/share/BrenikZarp/";
function outcome(promise) {
  return promise.then((result) => ({result}),
                      (error) => ({error: error.name, message: error.message, path: error.path}));
}
function tree(path) {
  const found = {};
  const walk = (node, prefix) => {
    for (const [name, child] of node.entries) {
      const at = prefix + name;
      if (child.kind === "folder") { found[at + "/"] = child.mode; walk(child, at + "/"); }
      else if (child.kind === "link") found[at] = "-> " + child.target;
      else found[at] = child.mode;
    }
  };
  walk(bridge.disk.lookup(path, true), "");
  return found;
}
(async () => {
  const seen = {};
  const phases = [];
  seen.fresh = await outcome(bridge.install(files + "/tool.zip", "~/apps",
      {onProgress: (p) => phases.push(p.phase)}));
  seen.phases = phases;
  seen.tree = tree("/home/ana/apps/tool");
  seen.exists = await outcome(bridge.install(files + "/second/tool.zip", "~/apps"));
  seen.checksum = await outcome(bridge.install(files + "/second/tool.zip", "~/apps",
      {replace: true, sha256: "0".repeat(64)}));
  seen.escape = await outcome(bridge.install(files + "/escape/tool.zip", "~/apps", {replace: true}));
  seen.damaged = await outcome(bridge.install(files + "/damaged/tool.zip", "~/apps", {replace: true}));
  const controller = new AbortController();
  seen.abort = await outcome(bridge.install(files + "/second/tool.zip", "~/apps",
      {replace: true, signal: controller.signal, onProgress: () => controller.abort()}));
  seen.kept = tree("/home/ana/apps/tool");
  seen.replaced = await outcome(bridge.install(files + "/second/tool.zip", "~/apps", {replace: true}));
  seen.after = tree("/home/ana/apps/tool");
  bridge.disk.makeFolders(data + "packs", 0o755);
  bridge.disk.writeFile(data + "packs/tool.zip", new Uint8Array(await (await fetch(files + "/tool.zip")).arrayBuffer()), 0o644);
  seen.local = await outcome(bridge.install("packs/tool.zip", "/opt"));
  seen.removed = await outcome(bridge.remove("packs"));
  seen.removeOut = await outcome(bridge.remove("../x"));
  seen.removeMissing = await outcome(bridge.remove("packs"));
  seen.data = bridge.disk.list(data);
  process.stdout.write(JSON.stringify(seen));
})();
"""


@unittest.skipUnless(NODE, "node is not installed")
class StandInInstallTest(unittest.TestCase):
    def setUp(self):
        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                body = ARCHIVES.get(self.path)
                if body is None:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        self.addCleanup(self.httpd.server_close)
        self.addCleanup(self.httpd.shutdown)

    def test_installs_and_removals_match_the_program(self):
        out = subprocess.run([NODE, "-e", SCRIPT, str(self.httpd.server_address[1])],
                             capture_output=True, timeout=120,
                             env=dict(os.environ, BZ_SDK_DIR=SDK_DIR))
        self.assertEqual(out.returncode, 0, out.stderr.decode())
        seen = json.loads(out.stdout)
        self.assertEqual(seen["fresh"]["result"]["path"], "/home/ana/apps/tool")
        self.assertEqual(seen["fresh"]["result"]["size"], len(PRODUCT))
        self.assertEqual(seen["phases"][0], "download")
        order = ["download", "unpack", "place"]
        self.assertEqual([order.index(p) for p in seen["phases"]],
                         sorted(order.index(p) for p in seen["phases"]))
        # As it is: the demo/ path and the _at_ name stay, modes and links too.
        self.assertEqual(seen["tree"], {
            "share/": 0o755, "share/demo/": 0o755, "share/demo/song.txt": 0o644,
            "ana_at_home/": 0o755, "ana_at_home/x.txt": 0o644, "bin/": 0o755,
            "bin/tool": 0o755, "lib/": 0o755, "lib/current": "-> v1", "lib/v1/": 0o755,
            "lib/v1/core.txt": 0o644})
        self.assertEqual(seen["exists"]["error"], "ExistsError")
        self.assertEqual(seen["exists"]["path"], "/home/ana/apps/tool")
        self.assertEqual(seen["checksum"]["error"], "ChecksumError")
        self.assertEqual(seen["escape"], {"error": "ArchiveError", "path": "out",
                                          "message": "the link leads out of the product's folder"})
        self.assertEqual(seen["damaged"]["error"], "ArchiveError")
        self.assertEqual(seen["damaged"]["path"], "b/broken.txt")
        self.assertEqual(seen["abort"]["error"], "AbortError")
        self.assertEqual(seen["kept"], seen["tree"])
        self.assertEqual(seen["replaced"]["result"]["path"], "/home/ana/apps/tool")
        self.assertEqual(seen["after"], {"second.txt": 0o644})
        self.assertEqual(seen["local"]["result"]["path"], "/opt/tool")
        self.assertEqual(seen["removed"], {"result": {"path": "/home/ana/.local/share/BrenikZarp/packs"}})
        self.assertEqual(seen["removeOut"]["error"], "NameError")
        self.assertEqual(seen["removeMissing"]["error"], "FileError")
        self.assertEqual(seen["data"], [])


if __name__ == "__main__":
    unittest.main()
