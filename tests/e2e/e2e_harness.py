"""Runs the real program under Xvfb against pages that the test serves.

A session starts an X server of its own, the test's page servers on loopback
and the program under nss_wrapper with a temporary home. The pages report what
they saw by POSTing JSON to /report/<name> on the server they came from; the
test waits for those reports with a deadline and ends every process it started
by its process id.
"""

import http.server
import io
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "conformance"))
from harness import Home  # noqa: E402

PROGRAM = os.environ.get("BZ_PROGRAM", "")
PORT = int(os.environ.get("BZ_E2E_PORT", "0"))
# The same program with another failure page, one that tries every way to the
# bridge and reports what it found; and one whose start page is https.
PROBE_PROGRAM = os.environ.get("BZ_PROBE_PROGRAM", "")
TLS_PROGRAM = os.environ.get("BZ_TLS_PROGRAM", "")
TLS_PORT = int(os.environ.get("BZ_E2E_TLS_PORT", "0"))
START_PAGE = "/brenikzarp/index.html"
PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
DEADLINE = 90.0
HELD_HALF = 1024 * 1024


def stop(proc: subprocess.Popen, timeout: float = 10.0):
    """Ends `proc` by its id: SIGTERM, then SIGKILL when it does not go."""
    if proc.poll() is None:
        os.kill(proc.pid, signal.SIGTERM)
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            os.kill(proc.pid, signal.SIGKILL)
            proc.wait()


# Fake desktop commands, first on PATH: each records its arguments, one per
# line after a count, under a name that sorts by the time it ran.
RECORDER = """#!/bin/sh
record="$BZ_RECORDS/$(basename "$0").$(date +%s%N).$$"
{ echo "$#"; for argument in "$@"; do printf '%s\\n' "$argument"; done; } > "$record.part"
mv "$record.part" "$record"
"""


class FakeCommands:
    """A folder of fake commands for the program's PATH, and their records."""

    def __init__(self, home: Home, scripts: dict):
        self.records = tempfile.mkdtemp(prefix="bz-records-", dir=home.root)
        self.bin_dir = tempfile.mkdtemp(prefix="bz-bin-", dir=home.root)
        for name, script in scripts.items():
            path = os.path.join(self.bin_dir, name)
            with open(path, "w") as f:
                f.write(script)
            os.chmod(path, 0o755)

    def env(self) -> dict:
        return {"PATH": self.bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
                "BZ_RECORDS": self.records}

    def runs(self, command: str):
        """The argument lists of every finished run of `command`, oldest first."""
        names = sorted(name for name in os.listdir(self.records)
                       if name.startswith(command + ".") and not name.endswith(".part"))
        records = []
        for name in names:
            with open(os.path.join(self.records, name), encoding="utf-8") as f:
                lines = f.read().split("\n")
            records.append(lines[1:1 + int(lines[0])])
        return records


def sample_archive() -> bytes:
    """A small archive: a text file and a script under "demo/", an "_at_" entry."""
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("demo/readme.txt", "read me\n" * 40)
        script = zipfile.ZipInfo("demo/bin/run.sh")
        script.create_system = 3
        script.external_attr = (stat.S_IFREG | 0o755) << 16
        archive.writestr(script, "#!/bin/sh\necho run\n")
        archive.writestr("Tool_at_2/Contents/Info.plist", "<plist/>\n")
    return data.getvalue()


def await_path(predicate, deadline: float = 30.0, what: str = "a record"):
    """What `predicate` gives once it is true; it looks at files that a command
    the program started writes, which have no event to wait on."""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        found = predicate()
        if found:
            return found
        time.sleep(0.05)
    raise AssertionError(f"no {what} within {deadline} s")


class Display:
    """An Xvfb server on a display number it picks itself."""

    def __init__(self, width: int = 1280, height: int = 1024):
        read_end, write_end = os.pipe()
        # Without -noreset the server resets when its last client leaves, and
        # drops a client that connects meanwhile: the next program started
        # right after one ended then could not open the display.
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            stop(self.proc)
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number
        self.width, self.height = width, height

    def env(self) -> dict:
        return {"DISPLAY": self.name}

    def run(self, *command, check=True) -> str:
        env = dict(os.environ, DISPLAY=self.name)
        return subprocess.run(command, env=env, check=check, capture_output=True,
                              text=True, timeout=60).stdout

    def close(self):
        stop(self.proc)


BUS_CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "session-bus.conf")
PORTAL_STANDIN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "portal_standin.py")


def main_on_private_bus():
    """Runs this file's tests under a session bus of their own, which
    dbus-run-session starts for the file and ends when its tests are done. It
    starts no service, so the desktop portals stay out, and it is never the
    bus of the session the tests run in, where a real instance may run."""
    if os.environ.get("BZ_E2E_PRIVATE_BUS") != "1":
        os.environ["BZ_E2E_PRIVATE_BUS"] = "1"
        os.execvp("dbus-run-session", ["dbus-run-session", "--config-file", BUS_CONFIG, "--",
                                       sys.executable, *sys.argv])
    unittest.main()


class PortalBus:
    """A session bus of the test's own with the stand-in desktop portal on it
    (portal_standin.py), which answers the folder chooser as `answers` says
    and records what it was asked."""

    def __init__(self, root: str, answers: list, portal: bool = True):
        """With `portal` false, the bus has no portal on it."""
        self.folder = tempfile.mkdtemp(prefix="bz-portal-", dir=root)
        self.set_answers(answers)
        read_end, write_end = os.pipe()
        self.bus = subprocess.Popen(
            ["dbus-daemon", "--nofork", "--config-file", BUS_CONFIG,
             f"--print-address={write_end}"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            self.address = pipe.readline().strip()
        if not self.address:
            stop(self.bus)
            raise RuntimeError("dbus-daemon did not start")
        self.portal = None
        if not portal:
            return
        self.portal = subprocess.Popen(
            ["/usr/bin/python3", PORTAL_STANDIN, self.folder],
            env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address),
            stdout=subprocess.DEVNULL)
        ready = os.path.join(self.folder, "ready")
        await_path(lambda: os.path.exists(ready) or self.portal.poll() is not None,
                   what="stand-in portal")
        if self.portal.poll() is not None:
            self.close()
            raise RuntimeError("the stand-in portal ended")

    def set_answers(self, answers: list):
        path = os.path.join(self.folder, "answers.json")
        with open(path + ".part", "w") as f:
            json.dump(answers, f)
        os.replace(path + ".part", path)

    def env(self) -> dict:
        return {"DBUS_SESSION_BUS_ADDRESS": self.address}

    def requests(self) -> list:
        with open(os.path.join(self.folder, "requests.json")) as f:
            return json.load(f)

    def await_requests(self, count: int, deadline: float = DEADLINE) -> list:
        return await_path(lambda: len(self.requests()) >= count and self.requests(), deadline,
                          f"{count} request(s) to the portal")

    def close(self):
        if self.portal is not None:
            stop(self.portal)
        stop(self.bus)


# "wayland" runs the tests' programs under a Wayland compositor of their own
# (weston without a screen) instead of an X server.
BACKEND = os.environ.get("BZ_E2E_BACKEND", "x11")


class Compositor:
    """weston's headless backend, on a socket of its own in a runtime folder
    of its own."""

    def __init__(self, width: int = 1280, height: int = 1024):
        self.runtime = tempfile.mkdtemp(prefix="bz-wayland-")
        self.name = "bz-wayland-0"
        socket = os.path.join(self.runtime, self.name)
        self.log = open(os.path.join(self.runtime, "weston.log"), "wb")
        self.proc = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", f"--socket={self.name}", "--no-config",
             "--idle-time=0", f"--width={width}", f"--height={height}"],
            env=dict(os.environ, XDG_RUNTIME_DIR=self.runtime), stdin=subprocess.DEVNULL,
            stdout=self.log, stderr=subprocess.STDOUT)
        try:
            await_path(lambda: os.path.exists(socket) or self.proc.poll() is not None,
                       what="weston's socket")
        except AssertionError:
            self.close()
            raise
        if self.proc.poll() is not None:
            self.close()
            raise RuntimeError("weston ended at start")
        self.width, self.height = width, height

    def env(self) -> dict:
        return {"WAYLAND_DISPLAY": self.name, "XDG_RUNTIME_DIR": self.runtime,
                "GDK_BACKEND": "wayland"}

    def close(self):
        stop(self.proc)
        self.log.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


class Reports:
    """Reports posted by the pages, waited for by name."""

    def __init__(self):
        self._reports = {}
        self._held = set()
        self._changed = threading.Condition()

    def hold(self, name: str):
        """Keeps the page's POST of `name` unanswered until `release(name)`,
        so that a page awaiting it pauses while the test looks around."""
        with self._changed:
            self._held.add(name)

    def release(self, name: str):
        with self._changed:
            self._held.discard(name)
            self._changed.notify_all()

    def put(self, name: str, value, deadline: float = DEADLINE):
        with self._changed:
            self._reports[name] = value
            self._changed.notify_all()
            self._changed.wait_for(lambda: name not in self._held, deadline)

    def clear(self):
        with self._changed:
            self._reports.clear()

    def get(self, name: str):
        with self._changed:
            return self._reports.get(name)

    def wait(self, name: str, deadline: float = DEADLINE):
        end = time.monotonic() + deadline
        with self._changed:
            while name not in self._reports:
                left = end - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"no report {name!r} within {deadline} s; "
                                         f"have {sorted(self._reports)}")
                self._changed.wait(left)
            return self._reports[name]

    def wait_first(self, names, deadline: float = DEADLINE, also=None):
        """(name, value) of whichever report of `names` came first. `also`, if
        given, is looked at meanwhile for what no page reports (a line on
        standard error, a window): once it gives something true, that is
        returned as (None, what it gave)."""
        end = time.monotonic() + deadline
        with self._changed:
            while True:
                for name in names:
                    if name in self._reports:
                        return name, self._reports[name]
                if also is not None:
                    found = also()
                    if found:
                        return None, found
                left = end - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"none of {names} within {deadline} s; "
                                         f"have {sorted(self._reports)}")
                self._changed.wait(min(left, 0.05) if also is not None else left)


class PageServer:
    """Serves the pages folder on a loopback port; takes reports by POST."""

    def __init__(self, reports: Reports, port: int, config: dict, pages: str = PAGES,
                 mounts=None, headers=None):
        """`mounts` maps an address prefix ("/sdk/") to a flat folder served there.
        `config` is served as /config.json as it stands at each request.
        `headers` maps an address to extra response headers; /login-required
        always answers 401 with a request for a login; /held.bin sends half
        its bytes, then the rest once `release_held` is set."""
        mounts = mounts or {}
        headers = headers or {}
        self.config = config
        self.release_held = threading.Event()
        held = self.release_held
        # Set while the start page may be served; a request for it waits otherwise.
        self.start_page_open = threading.Event()
        self.start_page_open.set()
        gate = self.start_page_open

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=pages, **kwargs)

            def translate_path(self, path):
                for prefix, folder in mounts.items():
                    if path.startswith(prefix):
                        name = path[len(prefix):].split("?")[0].split("#")[0]
                        return os.path.join(folder, os.path.basename(name))
                return super().translate_path(path)

            def log_message(self, *args):
                pass

            def end_headers(self):
                self.send_header("Cache-Control", "no-store")
                for name, value in headers.get(self.path, {}).items():
                    self.send_header(name, value)
                super().end_headers()

            def do_GET(self):
                if self.path == START_PAGE:
                    gate.wait(DEADLINE)
                if self.path == "/login-required":
                    body = b"<!doctype html><p>login required</p>"
                    self.send_response(401)
                    self.send_header("WWW-Authenticate", 'Basic realm="test"')
                    self.send_header("Content-Type", "text/html")
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                    return
                if self.path == "/held.bin":
                    self.send_response(200)
                    self.send_header("Content-Length", str(2 * HELD_HALF))
                    self.end_headers()
                    self.wfile.write(b"h" * HELD_HALF)
                    self.wfile.flush()
                    held.wait(DEADLINE)
                    self.wfile.write(b"h" * HELD_HALF)
                    return
                if self.path == "/config.json":
                    body = json.dumps(config).encode()
                    self.send_response(200)
                    self.send_header("Content-Type", "application/json")
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                    return
                super().do_GET()

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length)
                if self.path.startswith("/report/"):
                    reports.put(self.path[len("/report/"):], json.loads(body or b"null"))
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.start_page_open.set()
        self.release_held.set()
        self.httpd.shutdown()
        self.httpd.server_close()


ENGINE_WARNING = re.compile(r"\n?\*\* \(WebKit\w*:\d+\): [^\n]*\n")
# weston's headless backend has no seat: GTK complains of the keyboard and
# pointer it looks for; and the sandboxed page process asks the portal for
# its settings, which the test's bus has not.
SEATLESS_WARNING = re.compile(
    r"\n?\(\S+:\d+\): Gdk-CRITICAL \*\*: [^\n]*: assertion 'GDK_IS_(SEAT|DEVICE) \(\w+\)' failed\n"
    r"|\n?\(WebKitWebProcess:\d+\): Gdk-WARNING \*\*: [^\n]*Failed to read portal settings[^\n]*\n")


class Program:
    """The program under test, on `display`, with `home` as its user's home."""

    def __init__(self, display: Display, home: Home, extra_env=None, program=None, args=(),
                 session_bus: bool = False):
        self.log_dir = tempfile.mkdtemp(prefix="bz-e2e-log-", dir=home.root)
        self.stdout_path = os.path.join(self.log_dir, "stdout")
        self.stderr_path = os.path.join(self.log_dir, "stderr")
        # The engine keeps its caches and storage under the XDG folders, which
        # follow HOME rather than the user record.
        xdg = {name: os.path.join(home.root, name.lower())
               for name in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME")}
        env = home.env({"NO_AT_BRIDGE": "1", "HOME": home.home, **xdg, **(extra_env or {})})
        # Only a test that asks for it shares the session bus of its own, which
        # dbus-run-session gives it; the others run with none.
        if not session_bus:
            env.pop("DBUS_SESSION_BUS_ADDRESS", None)
            env.pop("XDG_RUNTIME_DIR", None)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "GDK_BACKEND"):
            env.pop(name, None)
        env.update(display.env())
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen([program or PROGRAM, *args], env=env, cwd=home.root, stdout=out,
                                         stderr=err, stdin=subprocess.DEVNULL)

    def resident_kib(self) -> int:
        """The program's resident memory (VmRSS), in KiB."""
        with open(f"/proc/{self.proc.pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        raise AssertionError("no VmRSS for the program")

    def descendants(self) -> dict:
        """The name of each live process that descends from the program, by
        its id: its page and network processes, directly or through the
        sandbox's launcher."""
        processes = {}
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            state, parent = stat[stat.rindex(")") + 2:].split()[:2]
            # An ended process stays until the program collects it.
            if state != "Z":
                processes[int(pid)] = (name, int(parent))

        def descends(pid):
            while pid in processes:
                pid = processes[pid][1]
                if pid == self.proc.pid:
                    return True
            return False

        return {pid: name for pid, (name, _) in processes.items() if descends(pid)}

    def web_processes(self):
        """The ids of the engine's page processes that the program started."""
        return sorted(pid for pid, name in self.descendants().items()
                      if name.startswith("WebKitWebProces"))

    def stderr(self) -> str:
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def own_stderr(self) -> str:
        """Standard error without the engine's own warnings (a sandboxed page
        process, for one, warns when the session has no accessibility bus)."""
        own = ENGINE_WARNING.sub("", self.stderr())
        return SEATLESS_WARNING.sub("", own) if BACKEND == "wayland" else own

    def wait_exit(self, deadline: float = 30.0) -> int:
        return self.proc.wait(deadline)

    def close(self):
        stop(self.proc)


class WindowTest(unittest.TestCase):
    """A display, the page servers and a home of the test's own."""

    # Extra members of the page's /config.json.
    config = {}
    # Whether the start page is served from the start of each test.
    serve_start_page = True
    # The folder served at the top of both origins, and flat folders mounted
    # at address prefixes.
    pages = PAGES
    mounts = {}
    # Extra response headers by address, on both origins.
    headers = {}

    def setUp(self):
        if not PROGRAM or not PORT:
            self.skipTest("BZ_PROGRAM and BZ_E2E_PORT are not set")
        self.home = Home()
        self.addCleanup(self.home.cleanup)
        self.programs = []
        self.display = Compositor() if BACKEND == "wayland" else Display()
        self.addCleanup(self.display.close)
        self.reports = Reports()
        # A second server on another port is another origin on the same host.
        self.other = PageServer(self.reports, 0, {}, self.pages, self.mounts, self.headers)
        self.addCleanup(self.other.close)
        self.start = None
        if self.serve_start_page:
            self.serve_start()

    def serve_start(self) -> "PageServer":
        """Starts serving the start page on its port."""
        self.start = PageServer(self.reports, PORT,
                                {"port": PORT, "otherPort": self.other.port, **self.config},
                                self.pages, self.mounts, self.headers)
        self.addCleanup(self.start.close)
        return self.start

    def launch(self, extra_env=None, program=None, args=(), session_bus: bool = False) -> Program:
        """Starts `program` (the test build by default) with `args`."""
        program = Program(self.display, self.home, extra_env, program, args, session_bus)
        self.addCleanup(program.close)
        self.programs.append(program)
        return program

    def portal_bus(self, answers: list, portal: bool = True) -> PortalBus:
        """A session bus with the stand-in portal (or, with `portal` false,
        none), for a program launched with its env() and session_bus."""
        bus = PortalBus(self.home.root, answers, portal)
        self.addCleanup(bus.close)
        return bus

    def launch_with_mounts(self, command: str, what: str) -> Program:
        """Starts the test build in a mount namespace of its own, once the
        shell `command` has changed what it sees there; skips the test, saying
        it needed that to `what`, where no such namespace can be had."""
        unshare = shutil.which("unshare")
        if os.geteuid() != 0 or unshare is None or subprocess.run(
                [unshare, "--mount", "--propagation", "private", "true"]).returncode != 0:
            self.skipTest(f"needs root and a mount namespace to {what}")
        wrapper = os.path.join(self.home.root, "mounts")
        with open(wrapper, "w") as f:
            f.write(f'#!/bin/sh\n{command} || exit 99\nexec "$@"\n')
        os.chmod(wrapper, 0o755)
        return self.launch(program=unshare,
                           args=("--mount", "--propagation", "private", wrapper, PROGRAM))

    def needs_x11(self):
        """Skips the rest of a test that looks at the screen with X11's tools."""
        if BACKEND != "x11":
            self.skipTest("looks at the windows with X11's tools")

    def chooser_parent(self) -> str:
        """The parent window that GTK names to the desktop portal for the window:
        its X id under X11; under Wayland the handle that the compositor gives
        it (xdg-foreign), which weston does not, so none."""
        if BACKEND == "x11":
            return f"x11:{int(self.window_id()):x}"
        return ""

    def window_id(self, title: str = "Brenik Zarp", deadline: float = DEADLINE) -> str:
        """The X id of the top-level window named `title`, once it is mapped."""
        self.needs_x11()
        end = time.monotonic() + deadline
        while time.monotonic() < end:
            out = self.display.run("xdotool", "search", "--onlyvisible", "--name",
                                   f"^{title}$", check=False)
            ids = out.split()
            if ids:
                return ids[0]
            # xdotool has no waiting form for a window that may not exist yet.
            time.sleep(0.1)
        states = "; ".join(f"program {p.proc.pid}: exit {p.proc.poll()}, stderr {p.stderr()[-2000:]!r}"
                           for p in self.programs)
        raise AssertionError(f"no window named {title!r} ({states})")

    def colour_count(self, window: str, colour: str) -> int:
        """How many pixels of the window's image have `colour` ("#RRGGBB")."""
        self.needs_x11()
        with tempfile.TemporaryDirectory(dir=self.home.root) as folder:
            shot = os.path.join(folder, "window.png")
            self.display.run("import", "-window", window, shot)
            histogram = subprocess.run(["convert", shot, "-format", "%c", "histogram:info:-"],
                                       check=True, capture_output=True, text=True).stdout
        for line in histogram.splitlines():
            if colour.upper() in line.upper():
                return int(line.split(":")[0])
        return 0

    def wait_drawn(self, window: str, colour: str, present: bool = True,
                   deadline: float = DEADLINE):
        """Waits until `colour` shows in the window (or, with `present` false,
        no longer does): the drawing is what the user sees."""
        end = time.monotonic() + deadline
        while (self.colour_count(window, colour) > 0) != present:
            if time.monotonic() > end:
                raise AssertionError(f"{colour} {'never showed' if present else 'stayed'} "
                                     f"within {deadline} s")
            time.sleep(0.2)

    def other_window(self, main: str, deadline: float = 60.0) -> str:
        """A visible window of the program besides `main`: one of its panels."""
        end = time.monotonic() + deadline
        while time.monotonic() < end:
            others = [window for window in self.visible_windows() if window != main]
            if others:
                return others[0]
            time.sleep(0.1)
        raise AssertionError("no panel came up")

    def visible_windows(self):
        """The visible windows of the program launched last."""
        self.needs_x11()
        out = self.display.run("xdotool", "search", "--onlyvisible", "--pid",
                               str(self.programs[-1].proc.pid), check=False)
        return out.split()


def await_gone(done, deadline: float, what: str):
    """Waits until `done()` holds; for states that nothing announces (a window
    unmapped, a file another process writes)."""
    end = time.monotonic() + deadline
    while not done():
        if time.monotonic() > end:
            raise AssertionError(f"no {what} within {deadline} s")
        time.sleep(0.05)


CHROMIUM = shutil.which("chromium")


class HeadlessChromium:
    """Debian's Chromium, headless, on one address, with a profile and a home
    of its own under `root`. It runs until closed."""

    def __init__(self, root: str, address: str):
        self.root = tempfile.mkdtemp(prefix="bz-chromium-", dir=root)
        env = dict(os.environ, HOME=self.root, XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                   XDG_CACHE_HOME=os.path.join(self.root, "cache"))
        env.pop("DISPLAY", None)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.stderr = open(os.path.join(self.root, "stderr"), "wb")
        # Its own process group, so that the helpers it starts end with it.
        self.proc = subprocess.Popen(
            [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + os.path.join(self.root, "profile"), address],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.stderr,
            start_new_session=True)

    def close(self):
        try:
            os.killpg(self.proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            self.proc.wait(15)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        self.stderr.close()
