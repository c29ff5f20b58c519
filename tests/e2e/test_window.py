"""The real window under Xvfb: the init exchange, data syncs, and that only
documents of the start page's origin reach the bridge: nothing that another
origin posts runs, and no statement reaches it."""

import os
import subprocess
import tempfile
import time
import unittest

from e2e_harness import RECORDER, FakeCommands, WindowTest, await_gone, await_path


class BridgeSessionTest(WindowTest):
    def setUp(self):
        super().setUp()
        # The page's own calls never open the data folder: any run of the open
        # command, like any file in the data folder, came from another origin.
        self.fakes = FakeCommands(self.home, {"xdg-open": RECORDER})
        # The page waits on its first report while the disk is looked at.
        self.reports.hold("first")
        self.program = self.launch(self.fakes.env())
        try:
            self.first = self.reports.wait("first")
            self.reached_by_frames = self.reached()
        finally:
            self.reports.release("first")

    def reached(self):
        """What documents of other origins got done: files written in the data
        folder, and runs of the open command."""
        return sorted(os.listdir(self.home.data_folder)), self.fakes.runs("xdg-open")

    def tearDown(self):
        error = self.reports.get("error")
        if error:
            print("page error:", error)

    def test_init_exchange_and_data_syncs(self):
        first = self.first
        # The stub script and the data sync come before init().
        self.assertEqual(first["eventsAtInit"], ["render", "init"])
        self.assertEqual(first["rendersAtInit"], 1)
        self.assertEqual(first["stubs"], "function,function")
        self.assertEqual(first["data"]["DataPath"], self.home.data_folder)
        self.assertEqual(first["data"]["OperativeSystem"], "linux")
        self.assertEqual(first["data"]["Version"], 8)
        self.assertTrue(os.path.isdir(self.home.data_folder))
        self.assertTrue(first["renderCopyEqual"])
        self.assertTrue(first["renderCopyDistinct"])
        self.assertTrue(first["externalIsWindow"])
        self.assertTrue(first["syncReplacesData"])
        self.assertTrue(first["syncCopyEqual"])
        self.assertTrue(first["syncCopyDistinct"])
        self.assertTrue(first["globalInvokeTaken"])
        self.assertTrue(first["nonTextDropped"])
        self.assertEqual(first["thrown"], ["Error: from the callback", "Error: from render"])

    def test_call_before_init_after_reload_is_taken(self):
        reload = self.reports.wait("reload")
        self.assertTrue(reload["takenBeforeInit"])
        self.assertEqual(reload["copyVersion"], 8)
        self.assertEqual(reload["initsAfterInit"], 1)

    def test_cross_origin_frames_cannot_reach_bridge(self):
        first = self.first
        self.assertEqual(first["pageSeesWebkit"], "undefined")
        self.assertEqual(len(first["frames"]), 2)
        for frame in first["frames"]:
            with self.subTest(origin=frame["origin"]):
                self.assertEqual(frame["webkit"], "undefined")
                self.assertEqual(frame["handler"], "TypeError")
                for way in ("topInvoke", "topExternal", "topEvent"):
                    self.assertEqual(frame[way], "SecurityError", way)
        # Neither an "init" nor a call of theirs was answered: the only data
        # sync in that time is the probe's own, which ran after their calls
        # would have; none of those calls ran.
        self.assertEqual(first["initsDuringFrames"], 0)
        self.assertEqual(first["rendersDuringFrames"], 1)
        self.assertEqual(self.reached_by_frames, ([], []))

    def test_navigated_away_document_cannot_reach_bridge(self):
        away = self.reports.wait("away")
        self.assertEqual(away["origin"], f"http://localhost:{self.start.port}")
        self.assertEqual(away["webkit"], "undefined")
        self.assertEqual(away["handler"], "TypeError")
        for way in ("external", "global", "event"):
            self.assertEqual(away[way], "posted", way)
        back = self.reports.wait("back")
        self.assertEqual(self.reports.wait("away-reached"), [])
        # The start page's calls on its return come after the away document's
        # in the one sequence of operations; none of those ran.
        self.assertEqual(self.reached(), ([], []))
        # Back on the start page, its own "init" is answered once, after
        # exactly one data sync.
        self.assertEqual(back["eventsAtInit"], ["render", "init"])
        self.assertEqual(back["inits"], 1)


# The open command of the statement-drop test: the first run holds the
# operations back until the test has seen the other origin's document load
# (a file it creates), bounded in case operations share the window's thread.
GATED_OPEN = RECORDER + """i=0
while [ ! -e "$BZ_RECORDS/go" ] && [ "$i" -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
"""


class StatementDropTest(WindowTest):
    config = {"mode": "drop"}

    def test_statements_of_a_read_do_not_reach_a_document_of_another_origin(self):
        os.makedirs(self.home.data_folder)
        with open(self.home.path("big.txt"), "w") as f:
            f.write("contents that only the start page may see\n" * 200_000)
        fakes = FakeCommands(self.home, {"xdg-open": GATED_OPEN})
        self.reports.hold("drop-waiting")
        self.launch(fakes.env())
        try:
            self.reports.wait("drop-loaded")
            with open(os.path.join(fakes.records, "go"), "w"):
                pass
            await_path(lambda: len(fakes.runs("xdg-open")) == 2, deadline=90,
                       what="second run of the open command")
        finally:
            self.reports.release("drop-waiting")
        self.assertEqual(self.reports.wait("drop"), [])
        self.assertEqual(fakes.runs("xdg-open"), [[self.home.data_folder]] * 2)


class WindowAppearanceTest(WindowTest):
    def screenshot(self, window: str, path: str, deadline: float = 30.0):
        """Size and colour count of the window's image, once the view has drawn
        more than a flat colour or the deadline has passed."""
        end = time.monotonic() + deadline
        while True:
            self.display.run("import", "-window", window, path)
            size, colours = subprocess.run(
                ["identify", "-format", "%w %h,%k", path], check=True, capture_output=True,
                text=True).stdout.split(",")
            if int(colours) > 16 or time.monotonic() > end:
                return size, int(colours)
            # The compositor may hand the frame to X a little after the page drew it.
            time.sleep(0.2)

    def test_window_shows_page_centred_titled_and_quits_with_ctrl_q(self):
        program = self.launch()
        self.reports.wait("back")
        window = self.window_id()
        info = self.display.run("xwininfo", "-id", window)
        geometry = dict(line.strip().split(": ", 1) for line in info.splitlines()
                        if ": " in line)
        self.assertEqual((geometry["Width"], geometry["Height"]), ("800", "600"))
        self.assertEqual(int(geometry["Absolute upper-left X"]), (self.display.width - 800) // 2)
        self.assertEqual(int(geometry["Absolute upper-left Y"]), (self.display.height - 600) // 2)
        self.assertIn('"Brenik Zarp"', self.display.run("xprop", "-id", window, "WM_NAME"))

        with tempfile.TemporaryDirectory(dir=self.home.root) as folder:
            shot = os.path.join(folder, "window.png")
            size, colours = self.screenshot(window, shot)
            self.assertEqual(size, "800 600")
            # A page drawn: its background, text and frames, not one flat colour.
            self.assertGreater(colours, 16)

        self.display.run("xdotool", "windowfocus", "--sync", window, "key", "ctrl+q")
        self.assertEqual(program.wait_exit(), 0)


class PagePanelsTest(WindowTest):
    config = {"mode": "panels"}

    def answer(self, panel: str, key: str):
        self.reports.wait(panel)
        window = self.other_window(self.main)
        self.display.run("xdotool", "windowfocus", "--sync", window, "key", key)

    def test_confirm_alert_prompt_new_window_and_save_panel(self):
        self.launch()
        self.main = self.window_id()
        self.answer("panel-confirm-ok", "Return")
        self.answer("panel-confirm-cancel", "Escape")
        self.answer("panel-alert", "Return")
        panels = self.reports.wait("panels")
        self.assertEqual(panels, {"confirmOk": True, "confirmCancel": False, "prompt": None,
                                  "opened": None})

        # The save panel offers the suggested name; a full path typed over it
        # saves there, replacing the file of that name.
        folder = os.path.join(self.home.root, "downloads")
        os.makedirs(folder)
        target = os.path.join(folder, "saved.zip")
        with open(target, "w") as f:
            f.write("old")
        self.reports.wait("panel-save")
        window = self.other_window(self.main)
        self.display.run("xdotool", "windowfocus", "--sync", window, "key", "ctrl+a",
                         "type", target)
        self.display.run("xdotool", "key", "Return")
        end = time.monotonic() + 60
        while time.monotonic() < end:
            with open(target, "rb") as f:
                if f.read(4) == b"PK\x05\x06":
                    break
            time.sleep(0.1)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"PK\x05\x06" + bytes(18))
        self.assertEqual(sorted(os.listdir(folder)), ["saved.zip"])
        # The panel is unmapped after the file is written, not before.
        await_gone(lambda: self.visible_windows() == [self.main], 30.0, "the save panel's closing")
        self.assertEqual(self.visible_windows(), [self.main])


class StartUpFailureTest(WindowTest):
    def test_alert_shows_in_window_and_process_ends_after_ok(self):
        # A dangling link where the data folder belongs counts as missing,
        # and creating the folder through it fails.
        parent = os.path.dirname(self.home.data_folder.rstrip("/"))
        os.makedirs(parent)
        os.symlink(os.path.join(self.home.root, "nowhere", "x"), self.home.data_folder.rstrip("/"))
        program = self.launch()
        main = self.window_id()
        alert = self.other_window(main)
        self.assertIsNone(program.proc.poll(), "the process ended before the alert was answered")
        text = self.display.run("xdotool", "getwindowname", alert)
        self.assertNotEqual(text.strip(), "Brenik Zarp")
        self.display.run("xdotool", "windowfocus", "--sync", alert, "key", "Return")
        self.assertNotEqual(program.wait_exit(), 0)
        self.assertEqual(program.own_stderr(), "can't create " + self.home.data_folder + "\n")
        self.assertFalse(os.path.exists(os.path.join(self.home.root, "nowhere")))

if __name__ == "__main__":
    unittest.main()
