"""The program's real window under Xvfb, pinged as a window manager pings it
(tests/e2e/wm_ping.py sends _NET_WM_PING every 20 ms), for the benchmarks
that ask how quickly the window answers while the page makes a call.

The page posts the report "ready" once it is set to start; the report is
held until `go()`, so that the pinger is connected before the call begins.
"""

import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.join(HERE, "..", "tests", "e2e")
sys.path.insert(0, E2E)
from e2e_harness import stop  # noqa: E402

WM_PING = os.path.join(E2E, "wm_ping.py")


def program_env(home, display, extra=None, session_bus=False):
    """The program's environment: the home and display the bench made, and
    no session bus unless `session_bus` (a bench may need one of its own)."""
    env = home.env({"DISPLAY": display.name, "NO_AT_BRIDGE": "1", "HOME": home.home,
                    "XDG_CACHE_HOME": os.path.join(home.root, "cache"),
                    "XDG_DATA_HOME": os.path.join(home.root, "data"), **(extra or {})})
    if not session_bus:
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    return env


class PingedWindow:
    """Starts `command` and waits for the page's "ready" (within
    `ready_seconds`) and for the window; `go()` lets the page start, `pings()`
    ends the pinging and gives its figures, `close()` ends the program."""

    def __init__(self, command, env, cwd, display, reports, ready_seconds=120):
        reports.hold("ready")
        self.reports = reports
        self.proc = subprocess.Popen(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.pinger = None
        try:
            reports.wait("ready", ready_seconds)
            window = display.run("xdotool", "search", "--onlyvisible", "--pid",
                                 str(self.proc.pid)).split()[0]
            self.pinger = subprocess.Popen(["/usr/bin/python3", WM_PING, window],
                                           env=dict(os.environ, DISPLAY=display.name),
                                           stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            # Let the pinger connect before the call starts.
            time.sleep(1)
        except BaseException:
            self.close()
            raise

    @property
    def pid(self):
        return self.proc.pid

    def go(self):
        self.reports.release("ready")

    def pings(self):
        out, _ = self.pinger.communicate(b"", timeout=60)
        self.pinger = None
        return json.loads(out)

    def close(self):
        if self.pinger is not None:
            stop(self.pinger)
        stop(self.proc)
