"""The developer program: the start page from its command line, loopback or
https only, and the origin gate on the origin of the address given; its
usage, a data folder of its own for trial runs, and a start page it cannot
load named on standard error."""

import os
import socket
import subprocess
import tempfile
import unittest

from e2e_harness import DEADLINE, PageServer, WindowTest, await_path

DEVELOPER = os.environ.get("BZ_DEVELOPER_PROGRAM", "")


@unittest.skipUnless(DEVELOPER, "the build has no brenikzarp-dev (BRENIKZARP_DEVELOPER=OFF)")
class DeveloperProgramTest(WindowTest):
    def test_refuses_addresses_other_than_loopback_or_https(self):
        for args in ([], ["http://example.com/brenikzarp/index.html"],
                     ["http://127.0.0.1@example.com/brenikzarp/index.html"],
                     ["file:///tmp/brenikzarp/index.html"],
                     ["http://127.0.0.1:1/a", "http://127.0.0.1:1/b"],
                     ["--bogus", "http://127.0.0.1:1/a"], ["--data-folder"],
                     ["--data-folder", "", "http://127.0.0.1:1/a"],
                     ["--data-folder", "/tmp/x"]):
            with self.subTest(args=args):
                out = subprocess.run([DEVELOPER, *args], env=self.home.env(),
                                     capture_output=True, text=True, timeout=60)
                self.assertEqual(out.returncode, 2)
                self.assertIn("brenikzarp-dev", out.stderr)

    def test_help_prints_the_usage(self):
        for arg in ("--help", "-h"):
            with self.subTest(arg=arg):
                out = subprocess.run([DEVELOPER, arg, "http://example.com/"], env=self.home.env(),
                                     capture_output=True, text=True, timeout=60)
                self.assertEqual(out.returncode, 0, out.stderr)
                self.assertTrue(out.stdout.startswith("usage: brenikzarp-dev"), out.stdout)
                self.assertIn("--data-folder", out.stdout)
                self.assertEqual(out.stderr, "")

    def test_data_folder_for_trial_runs(self):
        pages = PageServer(self.reports, 0, {})
        self.addCleanup(pages.close)
        pages.config.update({"port": pages.port, "otherPort": self.other.port})
        trial = tempfile.mkdtemp(prefix="bz-trial-", dir=self.home.root)
        # Relative to the program's working folder, the test's root, and not there yet.
        self.launch(program=DEVELOPER,
                    args=["--data-folder", os.path.basename(trial) + "/./new//",
                          f"http://127.0.0.1:{pages.port}/brenikzarp/index.html"])
        first = self.reports.wait("first")
        self.assertEqual(first["data"]["DataPath"], trial + "/new/")
        self.assertTrue(os.path.isdir(trial + "/new"))
        self.assertFalse(os.path.exists(self.home.data_folder))

    def test_names_the_address_it_cannot_load_on_standard_error(self):
        # A loopback port that nothing listens on.
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        address = f"http://127.0.0.1:{port}/brenikzarp/index.html"
        program = self.launch(program=DEVELOPER, args=[address])
        line = await_path(lambda: [line for line in program.stderr().splitlines()
                                   if f" can't load {address}: " in line],
                          DEADLINE, "log line of the failed load")
        self.assertRegex(line[0], r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d can't load ")
        # The window stays, showing its failure page and trying again.
        self.assertIsNone(program.proc.poll())

    def test_opens_the_address_given_and_gates_its_origin(self):
        # Another port than the one the test build has fixed in it.
        pages = PageServer(self.reports, 0, {})
        self.addCleanup(pages.close)
        pages.config.update({"port": pages.port, "otherPort": self.other.port})
        self.launch(program=DEVELOPER,
                    args=[f"http://127.0.0.1:{pages.port}/brenikzarp/index.html"])
        first = self.reports.wait("first")
        self.assertEqual(first["eventsAtInit"], ["render", "init"])
        self.assertEqual(first["data"]["DataPath"], self.home.data_folder)
        self.assertTrue(first["globalInvokeTaken"])
        # Frames of other origins, one of them the test build's own start
        # origin's host name, reach nothing.
        self.assertEqual(len(first["frames"]), 2)
        self.assertEqual(first["rendersDuringFrames"], 1)
        self.assertEqual(first["initsDuringFrames"], 0)
        # The window is the program's, titled as in the release.
        self.window_id()


if __name__ == "__main__":
    unittest.main()
