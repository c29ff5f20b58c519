"""The developer program: the start page from its command line, loopback or
https only, and the origin gate on the origin of the address given."""

import os
import subprocess
import unittest

from e2e_harness import PageServer, WindowTest

DEVELOPER = os.environ.get("BZ_DEVELOPER_PROGRAM", "")


@unittest.skipUnless(DEVELOPER, "the build has no brenikzarp-dev (BRENIKZARP_DEVELOPER=OFF)")
class DeveloperProgramTest(WindowTest):
    def test_refuses_addresses_other_than_loopback_or_https(self):
        for args in ([], ["http://example.com/brenikzarp/index.html"],
                     ["http://127.0.0.1@example.com/brenikzarp/index.html"],
                     ["file:///tmp/brenikzarp/index.html"],
                     ["http://127.0.0.1:1/a", "http://127.0.0.1:1/b"]):
            with self.subTest(args=args):
                out = subprocess.run([DEVELOPER, *args], env=self.home.env(),
                                     capture_output=True, text=True, timeout=60)
                self.assertEqual(out.returncode, 2)
                self.assertIn("brenikzarp-dev", out.stderr)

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
