"""web/sdk/brenikzarp-promise.js: one page awaits calls through the helper,
one at a time and several at once, in the real program under Xvfb and in
headless Chromium with the stand-in; each promise settles on its own call's
statements, and both give the same outcomes."""

import os
import unittest

from e2e_harness import CHROMIUM, HeadlessChromium, PageServer, WindowTest

HERE = os.path.dirname(os.path.abspath(__file__))

# (whether it was fulfilled, its callbacks, the fields of api.data it looks at)
EXPECTED = [
    # Its record stays as its data sync gave it, though the next call sets
    # api.data.FileData.
    (True, ["writeFileStart", "writeFileOnSuccess"], {"FileData": ""}),
    (True, ["readFileStart", "readFileOnSuccess"], {"FileData": "alpha"}),
    (True, ["readFileStart"], {"FileData": "alpha"}),
    (False, ["unzipFileStart", "unzipFileOnError"], {}),
    (True, [], {}),
    (True, ["writeFileStart", "writeFileOnSuccess"], {}),
    (True, ["readFileStart", "readFileOnSuccess"], {"FileData": "beta"}),
    (True, ["readDirectoryOnSuccess"], {"FileList": "a.txt,b.txt"}),
    (False, ["readDirectoryOnError"], {"FileList": ""}),
    (True, ["readFileStart", "readFileOnSuccess"], {"FileData": "alpha"}),
    (True, ["readFileStart", "readFileOnSuccess"], {"FileData": "beta"}),
    (True, ["readFileStart", "readFileOnSuccess"], {"FileData": "alpha"}),
]

# Why each call that was rejected failed ("{d}" is the data folder).
REASONS = {
    3: "can't unpack a.txt: {d}a.txt: Not a zip archive",
    8: "can't list /nowhere: No such file or directory",
}


class PromiseHelperTest(WindowTest):
    pages = os.path.join(HERE, "promise")
    mounts = {"/sdk/": os.path.join(HERE, "..", "..", "web", "sdk")}

    def check(self, report):
        steps = report["steps"]
        self.assertEqual(len(steps), len(EXPECTED), steps)
        for k, (step, (ok, callbacks, fields)) in enumerate(zip(steps, EXPECTED)):
            with self.subTest(step=k):
                self.assertEqual(step["ok"], ok, step)
                self.assertEqual(step["callbacks"], callbacks)
                for name, value in fields.items():
                    self.assertEqual(step["data"][name], value)
                if not ok:
                    reason = REASONS[k].format(d=step["data"]["DataPath"])
                    self.assertEqual(step["reason"], reason)
        # The page's own callbacks still ran, the one set after the helper too.
        self.assertEqual(report["ownCallbacks"].count("unzipFileOnError"), 1)
        self.assertEqual(report["ownCallbacks"].count("readFileOnSuccess"), 5)
        # One render per call (the page's own readDirectory too) and per "init".
        self.assertEqual(report["renders"], len(EXPECTED) + 1 + 2)

    def wait_report(self):
        try:
            return self.reports.wait("promise")
        except AssertionError:
            print("page error:", self.reports.get("error"))
            raise

    def test_in_the_program(self):
        self.launch()
        self.check(self.wait_report())

    @unittest.skipUnless(CHROMIUM, "chromium is not installed")
    def test_with_the_stand_in(self):
        pages = PageServer(self.reports, 0, {}, self.pages, self.mounts)
        self.addCleanup(pages.close)
        browser = HeadlessChromium(self.home.root,
                                   f"http://127.0.0.1:{pages.port}/brenikzarp/index.html")
        self.addCleanup(browser.close)
        self.check(self.wait_report())


if __name__ == "__main__":
    unittest.main()
