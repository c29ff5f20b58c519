"""The start page's downloads in the real window: the bytes land with
progress, each failure has its name, an abort and the window's closing leave
no partial file, and neither a frame of another origin nor another origin in
the window itself reaches the downloads."""

import hashlib
import os
import signal
import unittest

from e2e_harness import DEADLINE, WindowTest
from loopback_files import LoopbackFiles

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "download_pages")
PAYLOAD = bytes((i * 131 + i // 251) & 0xFF for i in range(3 * 1024 * 1024 + 17))
HELD_SIZE = 4 * 1024 * 1024


def file_server(tls: bool = False) -> LoopbackFiles:
    """Serves the payload (at two paths); /held.bin sends a part and then
    holds the rest until closed."""
    return LoopbackFiles({"/payload.bin": PAYLOAD, "/away.bin": PAYLOAD},
                         held={"/held.bin": HELD_SIZE}, etag='"p"', tls=tls)


class DownloadTest(WindowTest):
    pages = PAGES
    mode = "downloads"

    def setUp(self):
        self.files = file_server()
        self.addCleanup(self.files.close)
        self.untrusted = file_server(tls=True)
        self.addCleanup(self.untrusted.close)
        self.config = {"mode": self.mode, "filesPort": self.files.port,
                       "untrustedPort": self.untrusted.port,
                       "sha256": hashlib.sha256(PAYLOAD).hexdigest(), "size": len(PAYLOAD)}
        super().setUp()

    def data_files(self):
        """Every file beneath the data folder, by relative path."""
        found = []
        for folder, _, names in os.walk(self.home.data_folder):
            found += [os.path.relpath(os.path.join(folder, name), self.home.data_folder)
                      for name in names]
        return sorted(found)


class StartPageDownloadsTest(DownloadTest):
    def test_bytes_land_with_progress_and_failures_have_their_names(self):
        self.launch()
        seen = self.reports.wait("downloads")
        self.assertEqual(seen["whole"], {"result": {"size": len(PAYLOAD),
                                                    "sha256": hashlib.sha256(PAYLOAD).hexdigest()}})
        progress = seen["progress"]
        self.assertGreaterEqual(len(progress), 1)
        self.assertEqual(progress[-1][:2], [len(PAYLOAD), len(PAYLOAD)])
        self.assertEqual([p[0] for p in progress], sorted(p[0] for p in progress))
        # At most every 100 ms, the last report too (a little slack for the
        # page's own clock and the statements' way).
        for earlier, later in zip(progress, progress[1:]):
            self.assertGreaterEqual(later[2] - earlier[2], 90)
        with open(self.home.path("got/payload.bin"), "rb") as f:
            self.assertEqual(f.read(), PAYLOAD)
        self.assertEqual(seen["checksum"], {"error": "ChecksumError"})
        self.assertEqual(seen["missing"], {"error": "HttpError", "status": 404})
        self.assertEqual(seen["url"], {"error": "UrlError"})
        self.assertEqual(seen["name"], {"error": "NameError"})
        self.assertEqual(seen["abort"], {"error": "AbortError"})
        # A certificate that does not verify is never accepted.
        self.assertEqual(seen["untrusted"], {"error": "NetworkError"})
        self.assertEqual(self.untrusted.paths, [])

        # Neither the frame nor the page of another origin got anywhere.
        self.assertEqual(seen["frame"], {"own": "undefined", "parent": "SecurityError"})
        self.assertEqual(self.reports.wait("away"), {"call": False})
        self.assertFalse(self.reports.wait("away-settled"))
        self.assertEqual(self.reports.wait("after")["result"]["size"], len(PAYLOAD))
        self.assertNotIn("/away.bin", self.files.paths)
        self.assertNotIn("/frame.bin", self.files.paths)
        # What the page downloaded, and nothing half-done.
        self.assertEqual(self.data_files(), ["after.bin", "got/payload.bin"])


class ClosedMidwayTest(DownloadTest):
    mode = "close"

    def test_closing_the_window_removes_the_partial_file(self):
        program = self.launch()
        window = self.window_id()
        self.reports.wait("held")
        self.assertEqual(len(self.data_files()), 1)
        self.assertTrue(os.path.basename(self.data_files()[0]).startswith("."))
        self.display.run("xdotool", "windowfocus", "--sync", window, "key", "ctrl+q")
        self.assertEqual(program.wait_exit(), 0)
        self.assertEqual(self.data_files(), [])


class KilledMidwayTest(DownloadTest):
    mode = "close"

    def test_the_next_start_removes_the_partial_file_a_killed_program_left(self):
        program = self.launch()
        self.reports.wait("held")
        left = self.data_files()
        self.assertEqual(len(left), 1)
        os.kill(program.proc.pid, signal.SIGKILL)
        program.proc.wait(DEADLINE)
        self.assertEqual(self.data_files(), left)
        # The next start cleans the whole data folder before its own
        # download (into another folder) begins, and leaves that one's
        # partial file alone.
        self.reports.clear()
        self.start.config["heldName"] = "other/held.bin"
        self.launch()
        self.reports.wait("held")
        now = self.data_files()
        self.assertEqual(len(now), 1)
        self.assertTrue(now[0].startswith("other/.download-"), now)


if __name__ == "__main__":
    unittest.main()
