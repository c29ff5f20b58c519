"""The window keeps answering while an operation runs, and closing it during
one ends the program cleanly."""

import json
import os
import resource
import subprocess
import unittest

from e2e_harness import PORT, PageServer, WindowTest, await_gone

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "responsive_pages")
WM_PING = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wm_ping.py")
CHOOSER_SECONDS = 3
# Far above what a window that keeps answering shows, even on a busy machine,
# and far below the whole time the chooser is open, which a window that waits
# for it shows.
WORST_REPLY_BOUND_MS = 1500

# The kernel's real-time policies: SCHED_FIFO, SCHED_RR and SCHED_DEADLINE.
REAL_TIME = {1, 2, 6}


def real_time_threads(pids) -> list:
    """(process, thread name, policy) of each real-time thread of `pids`."""
    found = []
    for pid in pids:
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tasks:
            try:
                with open(f"/proc/{pid}/task/{tid}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            # The policy is the stat line's 41st field, the 39th after the name.
            policy = int(stat.rsplit(")", 1)[1].split()[38])
            if policy in REAL_TIME:
                found.append((pid, stat[stat.index("(") + 1:stat.rindex(")")], policy))
    return found


class Pinger:
    """wm_ping.py on the display, pinging `window` until `finish()`."""

    def __init__(self, display, window: str):
        self.proc = subprocess.Popen(["/usr/bin/python3", WM_PING, window],
                                     env=dict(os.environ, DISPLAY=display.name),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def finish(self) -> dict:
        out, _ = self.proc.communicate(b"", timeout=30)
        return json.loads(out)


class ResponsiveTest(WindowTest):
    def setUp(self):
        super().setUp()
        self.start.close()

    def serve(self, steps):
        self.start = PageServer(self.reports, PORT, {"steps": steps}, pages=PAGES)
        self.addCleanup(self.start.close)

    def launch_with_chooser(self, answer: dict):
        """The program, with the desktop portal answering its chooser."""
        self.bus = self.portal_bus([answer])
        return self.launch(self.bus.env(), session_bus=True)

    def test_window_answers_pings_while_the_chooser_is_open(self):
        self.serve([{"method": "PromptForFolder", "params": []}])
        self.reports.hold("ready")
        self.launch_with_chooser({"path": self.home.root, "seconds": CHOOSER_SECONDS})
        self.reports.wait("ready")
        window = self.window_id()
        pinger = Pinger(self.display, window)
        self.reports.release("ready")
        done = self.reports.wait("done")
        pings = pinger.finish()

        self.assertEqual(done["events"], ["promptForFolderOnSuccess", "render"])
        self.assertLess(pings["worst_ms"], WORST_REPLY_BOUND_MS, pings)
        self.assertGreater(pings["answered"], 0, pings)
        # The page's own timer ran on while the chooser was open.
        self.assertGreater(done["ticks"], CHOOSER_SECONDS * 5, done)
        [request] = self.bus.requests()
        self.assertEqual(request["parent_window"], f"x11:{int(window):x}")

    def test_no_thread_of_the_window_runs_real_time(self):
        # The engine makes its message threads real-time wherever the process
        # may; one kept busy by a large text holds a core against the window.
        if os.geteuid() != 0 and resource.getrlimit(resource.RLIMIT_RTPRIO)[1] == 0:
            self.skipTest("only a process that may run real-time threads shows this")
        self.serve([])
        program = self.launch()
        self.reports.wait("done")
        self.assertTrue(program.web_processes())
        self.assertEqual(real_time_threads([program.proc.pid, *program.descendants()]), [])

    def test_closing_the_window_during_the_chooser_ends_both(self):
        self.serve([{"method": "PromptForFolder", "params": []}])
        program = self.launch_with_chooser({"hold": True})
        window = self.window_id()
        self.bus.await_requests(1)
        self.display.run("xdotool", "windowfocus", "--sync", window, "key", "ctrl+q")
        await_gone(lambda: window not in self.visible_windows(), 30.0, "the window's closing")
        self.assertEqual(program.wait_exit(), 0)
        # The program closed its request to the portal.
        await_gone(lambda: self.bus.requests()[0]["closed"], 30.0, "closing of the request")
        self.assertIsNone(self.reports.get("done"))


if __name__ == "__main__":
    unittest.main()
