"""Documents the bridge does not serve although they share the start page's
origin (a page outside the start page's folder, a blob: document the start
page made), an attachment that would otherwise be shown as a page of the
start folder, and the native panels a frame could bring up by itself (a
login, printing)."""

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


class AttachmentTest(WindowTest):
    config = {"mode": "attachment"}
    headers = {"/brenikzarp/attached.html": {"Content-Disposition": 'attachment; filename="a.html"'}}

    def test_an_html_attachment_is_downloaded_not_shown(self):
        self.launch()
        main = self.window_id()
        self.reports.wait("attachment-going")
        panel = self.other_window(main)
        # The save panel decides the response's fate: it was never a document.
        self.assertIsNone(self.reports.get("attached-shown"))
        self.display.run("xdotool", "windowfocus", "--sync", panel, "key", "Escape")
        self.assertEqual(os.listdir(self.home.data_folder), [])


class LoginAndPrintTest(WindowTest):
    config = {"mode": "login-print"}

    def test_no_login_panel_for_a_frame_and_no_print_panel(self):
        self.launch()
        main = self.window_id()
        self.reports.wait("login-refused")
        self.reports.wait("printed")
        self.assertEqual(self.visible_windows(), [main])


if __name__ == "__main__":
    unittest.main()
