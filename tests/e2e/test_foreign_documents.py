"""Documents the bridge does not serve although they share the start page's
origin (a page outside the start page's folder, a blob: document the start
page made), an attachment that would otherwise be shown as a page of the
start folder, the native panels a frame could bring up by itself (a login,
printing, an alert, a download), and a frame of another origin that sends the
window elsewhere."""

import os
import unittest

from e2e_harness import DEADLINE, RECORDER, FakeCommands, WindowTest, await_gone, await_path


def await_lines(program, start: str, count: int):
    """The first `count` lines of the program's standard error whose text
    (after the date and time) begins with `start`, once there are that many."""
    def lines():
        found = [line for line in program.own_stderr().splitlines() if line[20:].startswith(start)]
        return found[:count] if len(found) >= count else None
    return await_path(lines, deadline=DEADLINE, what=f"{count} line(s) {start!r} on standard error")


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


class ForeignMoveTest(WindowTest):
    config = {"mode": "foreign-move"}

    def test_only_the_page_or_a_click_moves_the_window(self):
        self.reports.hold("intruder-moved")
        program = self.launch()
        main = self.window_id()
        # Let through, the move would take the window to the landing page.
        refusal = "refused to leave the page for "
        name, found = self.reports.wait_first(
            ["landed-script"], also=lambda: refusal in program.own_stderr())
        self.assertIsNone(name, f"the window moved: {found}")
        self.reports.wait("intruder-moved")
        landing = f"http://127.0.0.1:{self.other.port}/landing.html"
        line, = await_lines(program, refusal, 1)
        self.assertIn(landing + "?via=script", line)
        self.reports.release("intruder-moved")
        # The start page's own way by script, then back through the history.
        self.assertEqual(self.reports.wait("own-arrived"), {"search": "?own"})
        self.assertEqual(self.reports.wait("went-back"), {"search": ""})
        self.reports.wait("link-ready")
        self.display.run("xdotool", "mousemove", "--window", main, "100", "100", "click", "1")
        self.assertEqual(self.reports.wait("landed-click"),
                         {"origin": f"http://127.0.0.1:{self.other.port}"})
        self.assertIsNone(self.reports.get("landed-script"))


class ForeignPanelsTest(WindowTest):
    config = {"mode": "foreign-panels"}

    def test_a_frame_of_another_origin_raises_no_alert_or_confirm(self):
        # The start page's own alert waits until the test has looked.
        self.reports.hold("panel-alert")
        self.launch()
        main = self.window_id()
        # Shown, the frame's panel would hold every document of the page.
        name, found = self.reports.wait_first(
            ["intruder-panels"], also=lambda: [w for w in self.visible_windows() if w != main])
        self.assertEqual(name, "intruder-panels", f"a panel came up: {found}")
        self.assertEqual(found, {"confirmed": False})
        self.reports.wait("panel-alert")
        self.assertEqual(self.visible_windows(), [main])
        self.reports.release("panel-alert")
        for name in ("panel-alert", "panel-confirm-ok"):
            self.reports.wait(name)
            panel = self.other_window(main)
            self.display.run("xdotool", "windowfocus", "--sync", panel, "key", "Return")
        self.assertEqual(self.reports.wait("own-panels"), {"confirmed": True})


class ForeignDownloadTest(WindowTest):
    config = {"mode": "foreign-download"}
    headers = {"/frame.html?attachment": {"Content-Disposition": 'attachment; filename="a.html"'}}

    def test_a_frame_of_another_origin_starts_no_download_without_a_click(self):
        for held in ("intruders-downloaded", "own-frame-download", "clicked-download"):
            self.reports.hold(held)
        program = self.launch()
        main = self.window_id()
        self.reports.wait("intruders-downloaded")
        other = f"http://127.0.0.1:{self.other.port}/frame.html"
        lines = await_lines(program, "refused a download of ", 2)
        self.assertEqual(sorted(line.split()[6] for line in lines),
                         [other + ":", other + "?attachment:"])
        self.assertEqual(self.visible_windows(), [main])
        # The start page's own downloads, by script and through a frame of its
        # own, and one the user clicks in a frame of another origin, each ask
        # where to save.
        for held, clicked in (("intruders-downloaded", False), ("own-frame-download", False),
                              ("clicked-download", True)):
            with self.subTest(held):
                self.reports.wait(held)
                self.reports.release(held)
                if clicked:
                    self.reports.wait("download-ready")
                    self.display.run("xdotool", "mousemove", "--window", main, "100", "100",
                                     "click", "1")
                panel = self.other_window(main)
                self.display.run("xdotool", "windowfocus", "--sync", panel, "key", "Escape")
                await_gone(lambda: panel not in self.visible_windows(), DEADLINE, "closed panel")
        self.assertEqual(program.own_stderr().count("refused a download of "), 2)
        self.assertEqual(os.listdir(self.home.data_folder), [])


if __name__ == "__main__":
    unittest.main()
