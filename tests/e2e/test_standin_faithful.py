"""The browser stand-in of the bridge is faithful: one page calls every
operation, to succeed and to fail, with a callback that throws among them,
once in the real program under Xvfb and once in headless Chromium with the
stand-in; the two callback logs, with api.data as each callback saw it and
what reached window.onerror, are equal. In the stand-in alone: a large data
address is written whole, and a reload drops what the old document was still
owed."""

import base64
import os
import tempfile
import unittest

from e2e_harness import CHROMIUM, HeadlessChromium, PageServer, WindowTest, sample_archive

HERE = os.path.dirname(os.path.abspath(__file__))
TEXT = 'He said "hi" & \'bye\' \\ <b>\nline two\r\n\u2028 \u00e9 \U0001F600\n'
ADDRESS = "https://example.com/a b?x=1&y=\"2\""
CHOSEN = "/picked//Some \"folder\" \\ \u00e9/"
# The size the stand-in once could not write at all (it decoded base64 a
# character at a time).
LARGE_BYTES = 200 << 20


def fake_command(folder: str, name: str, body: str):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, 0o755)


@unittest.skipUnless(CHROMIUM, "chromium is not installed")
class FaithfulStandInTest(WindowTest):
    pages = os.path.join(HERE, "faithful")
    mounts = {"/sdk/": os.path.join(HERE, "..", "..", "web", "sdk")}
    config = {
        "text": TEXT,
        "zipAddress": "data:application/zip;base64," + base64.encodebytes(sample_archive()).decode(),
        "address": ADDRESS,
    }

    def test_program_and_stand_in_give_the_same_log(self):
        # A fake open command records its argument; the desktop portal's
        # chooser answers a folder once, then is cancelled.
        bin_dir = tempfile.mkdtemp(prefix="bz-bin-", dir=self.home.root)
        records = os.path.join(self.home.root, "opened")
        fake_command(bin_dir, "xdg-open", f'printf "%s\\n" "$1" >> "{records}"\n')
        bus = self.portal_bus([{"path": CHOSEN}, {"cancel": True}])
        self.start.config["standIn"] = {"home": self.home.home, "chooser": [CHOSEN + "\n", None]}
        self.launch({"PATH": bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
                     **bus.env()}, session_bus=True)
        program = self.wait_report()

        self.reports.clear()
        browser_pages = PageServer(self.reports, 0, self.start.config, self.pages, self.mounts)
        self.addCleanup(browser_pages.close)
        browser = HeadlessChromium(
            self.home.root, f"http://127.0.0.1:{browser_pages.port}/brenikzarp/index.html")
        self.addCleanup(browser.close)
        standin = self.wait_report()

        self.assertIsNone(program["handoffs"])
        for mine, theirs in zip(standin["log"], program["log"]):
            self.assertEqual(mine, theirs)
        self.assertEqual(len(standin["log"]), len(program["log"]))
        # The log covers success and failure of every operation, and the throw.
        events = {e["event"] for step in program["log"] for e in step.get("events", [])}
        self.assertIn("onerror", events)
        for name in ("writeFile", "readFile", "readDirectory", "unzipFile", "moveFile",
                     "promptForFolder"):
            self.assertLessEqual({name + "OnSuccess", name + "OnError"}, events)

        # The hand-offs went to the same places.
        with open(records, encoding="utf-8") as f:
            opened = f.read().splitlines()
        self.assertEqual([h["argument"] for h in standin["handoffs"] if "argument" in h], opened)

    def standin_page(self, page: str):
        """Opens `page` of the faithful pages in headless Chromium with the stand-in."""
        browser_pages = PageServer(self.reports, 0, self.start.config, self.pages, self.mounts)
        self.addCleanup(browser_pages.close)
        browser = HeadlessChromium(self.home.root, f"http://127.0.0.1:{browser_pages.port}{page}")
        self.addCleanup(browser.close)

    def test_stand_in_writes_a_large_data_address_whole(self):
        self.start.config["largeBytes"] = LARGE_BYTES
        self.standin_page("/standin/large.html")
        large = self.reports.wait("large", deadline=240)
        self.assertEqual(large.get("bytes"), LARGE_BYTES, large)
        self.assertTrue(large["same"])
        print(f"stand-in: {LARGE_BYTES >> 20} MB data address written in {large['seconds']:.2f} s")

    def test_stand_in_drops_what_a_reloaded_document_was_owed(self):
        self.standin_page("/standin/reload.html")
        self.assertEqual(self.reports.wait("reload"),
                         ["render", "init", "readDirectoryOnSuccess"])

    def wait_report(self):
        try:
            return self.reports.wait("faithful")
        except AssertionError:
            print("page error:", self.reports.get("error"))
            raise


if __name__ == "__main__":
    unittest.main()
