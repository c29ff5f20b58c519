"""brenikzarp.download of the browser stand-in, under Node against a loopback
server: the same results and error names as the program gives, the bytes in
its disk in memory, and nothing there after a failure."""

import hashlib
import http.server
import json
import os
import shutil
import subprocess
import threading
import unittest

NODE = shutil.which("node")
SDK_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web", "sdk")
PAYLOAD = bytes((i * 131 + i // 251) & 0xFF for i in range(1024 * 1024 + 3))
SHA = hashlib.sha256(PAYLOAD).hexdigest()

# Each case: the call's arguments and what the promise gives.
SCRIPT = r"""
const standin = require(process.env.BZ_SDK_DIR + "/brenikzarp-standin.js");
const bridge = new standin.Bridge(() => {}, {home: "/home/ana"});
const files = "http://127.0.0.1:" + process.argv[1];
const data = "/home/ana/.local/share/BrenikZarp/";
function outcome(promise) {
  return promise.then((result) => ({result}), (error) => ({error: error.name, status: error.status}));
}
(async () => {
  const seen = {};
  const progress = [];
  seen.whole = await outcome(bridge.download(files + "/payload.bin", "got/p.bin",
      {sha256: process.argv[2].toUpperCase(), size: Number(process.argv[3]),
       onProgress: (received, total) => progress.push([received, total])}));
  seen.last = progress[progress.length - 1];
  seen.checksum = await outcome(bridge.download(files + "/payload.bin", "c.bin", {sha256: "0".repeat(64)}));
  seen.size = await outcome(bridge.download(files + "/payload.bin", "s.bin", {size: 5}));
  seen.missing = await outcome(bridge.download(files + "/missing", "m.bin"));
  seen.url = await outcome(bridge.download("http://example.com/p.bin", "u.bin"));
  seen.name = await outcome(bridge.download(files + "/payload.bin", "../out.bin"));
  seen.options = await outcome(bridge.download(files + "/payload.bin", "o.bin", {sha256: "x"}));
  const controller = new AbortController();
  const aborted = outcome(bridge.download(files + "/payload.bin", "a.bin",
      {signal: controller.signal, onProgress: () => controller.abort()}));
  seen.abort = await aborted;
  seen.disk = bridge.disk.list(data).concat(bridge.disk.list(data + "got"));
  const stored = bridge.disk.readFile(data + "got/p.bin");
  seen.stored = stored.length;
  process.stdout.write(JSON.stringify(seen));
})();
"""


@unittest.skipUnless(NODE, "node is not installed")
class StandInDownloadTest(unittest.TestCase):
    def setUp(self):
        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                if self.path != "/payload.bin":
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(PAYLOAD)))
                self.end_headers()
                for start in range(0, len(PAYLOAD), 65536):
                    self.wfile.write(PAYLOAD[start:start + 65536])

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        self.addCleanup(self.httpd.server_close)
        self.addCleanup(self.httpd.shutdown)

    def test_results_and_error_names_match_the_program(self):
        out = subprocess.run([NODE, "-e", SCRIPT, str(self.httpd.server_address[1]), SHA,
                              str(len(PAYLOAD))], capture_output=True, timeout=120,
                             env=dict(os.environ, BZ_SDK_DIR=SDK_DIR))
        self.assertEqual(out.returncode, 0, out.stderr.decode())
        seen = json.loads(out.stdout)
        self.assertEqual(seen["whole"], {"result": {"size": len(PAYLOAD), "sha256": SHA}})
        self.assertEqual(seen["last"], [len(PAYLOAD), len(PAYLOAD)])
        self.assertEqual(seen["checksum"], {"error": "ChecksumError"})
        self.assertEqual(seen["size"], {"error": "SizeError"})
        self.assertEqual(seen["missing"], {"error": "HttpError", "status": 404})
        self.assertEqual(seen["url"], {"error": "UrlError"})
        self.assertEqual(seen["name"], {"error": "NameError"})
        self.assertEqual(seen["options"], {"error": "TypeError"})
        self.assertEqual(seen["abort"], {"error": "AbortError"})
        self.assertEqual(seen["disk"], ["got", "p.bin"])
        self.assertEqual(seen["stored"], len(PAYLOAD))


if __name__ == "__main__":
    unittest.main()
