"""Documents the bridge does not serve although they share the start page's
origin: a page outside the start page's folder, a blob: document the start
page made."""

import os
import unittest

from e2e_harness import RECORDER, FakeCommands, WindowTest


class OutsideTheFolderTest(WindowTest):
    config = {"mode": "outside"}

    def test_pages_outside_the_folder_and_blob_documents_reach_nothing(self):
        fakes = FakeCommands(self.home, {"xdg-open": RECORDER})
        self.launch(fakes.env())
        self.reports.wait("outside-done")
        away = self.reports.get("away")
        self.assertEqual(away["origin"], f"http://127.0.0.1:{self.start.port}")
        self.assertEqual(self.reports.get("away-reached"), [])
        blob = self.reports.get("blob")
        self.assertEqual(blob["external"], "posted")
        self.assertEqual(self.reports.get("blob-reached"), [])
        # Their calls would have run before the start page's own probe.
        self.assertEqual(os.listdir(self.home.data_folder), [])
        self.assertEqual(fakes.runs("xdg-open"), [])


if __name__ == "__main__":
    unittest.main()
