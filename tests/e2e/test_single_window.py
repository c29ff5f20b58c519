"""One window per user session: a second start under the same session bus
brings the running window to the front and ends with status 0."""

import os
import sys
import time
import unittest

from e2e_harness import DEADLINE, WindowTest

# The session bus of the test's own: dbus-run-session starts it for this file
# and ends it when the file's tests are done. It starts no service, so the
# desktop portals stay out of the test.
PRIVATE_BUS = "BZ_E2E_PRIVATE_BUS"
BUS_CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "session-bus.conf")


class SingleWindowTest(WindowTest):
    config = {"mode": "recover"}

    def visible(self, window: str) -> bool:
        out = self.display.run("xdotool", "search", "--onlyvisible", "--name", "^Brenik Zarp$",
                               check=False)
        return window in out.split()

    def test_second_start_shows_the_running_window_and_ends(self):
        first = self.launch(session_bus=True)
        self.reports.wait("recovered")
        window = self.window_id()
        # Taken off the screen, so that coming back shows it was brought to the front.
        self.display.run("xdotool", "windowunmap", "--sync", window)
        self.assertFalse(self.visible(window))

        second = self.launch(session_bus=True)
        self.assertEqual(second.wait_exit(60), 0)
        end = time.monotonic() + DEADLINE
        while not self.visible(window):
            self.assertLess(time.monotonic(), end, "the running window did not come back")
            time.sleep(0.1)
        out = self.display.run("xdotool", "search", "--name", "^Brenik Zarp$", check=False)
        self.assertEqual(out.split(), [window])
        self.assertIsNone(first.proc.poll())
        self.assertEqual(second.stderr(), "")


if __name__ == "__main__":
    if os.environ.get(PRIVATE_BUS) != "1":
        # Never the bus of the session the tests run in, where a real instance may run.
        os.environ[PRIVATE_BUS] = "1"
        os.execvp("dbus-run-session", ["dbus-run-session", "--config-file", BUS_CONFIG, "--",
                                       sys.executable, *sys.argv])
    unittest.main()
