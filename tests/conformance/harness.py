"""Drives the headless host through whole sessions.

Each session runs `brenikzarp-headless` under nss_wrapper with a user record
whose home is a temporary folder of the test's own, feeds it posted values one
JSON line each, and gives back what it wrote: the window calls as parsed JSON
objects, standard error as text, and the exit status.
"""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

HEADLESS = os.environ.get("BZ_HEADLESS", "")
NSS_WRAPPER = "libnss_wrapper.so"
APP_PATH = "/.local/share/BrenikZarp/"


class Result:
    def __init__(self, stdout: bytes, stderr: bytes, status: int):
        self.lines = [json.loads(line) for line in stdout.decode("utf-8").splitlines()]
        self.stderr = stderr.decode("utf-8", "replace")
        self.status = status

    @property
    def evals(self):
        """Every statement evaluated, in order."""
        return [line["eval"] for line in self.lines if "eval" in line]

    def evals_after_init(self):
        """The statements after the first init exchange (stubs, data sync, init())."""
        evals = self.evals
        return evals[evals.index("init()") + 1:]

    @property
    def log_texts(self):
        """The texts of the log lines, without their date and time."""
        return [line[20:] for line in self.stderr.splitlines() if len(line) >= 20 and line[4] == "/"]


class Home:
    """A temporary home folder and the user record that names it."""

    def __init__(self, home_suffix: str = "", record: bool = True, uid=None, gid=None):
        self.root = tempfile.mkdtemp(prefix="bz-conf-")
        self.home = os.path.join(self.root, "home")
        os.makedirs(self.home)
        self.passwd = os.path.join(self.root, "passwd")
        self.group = os.path.join(self.root, "group")
        uid = os.getuid() if uid is None else uid
        gid = os.getgid() if gid is None else gid
        with open(self.passwd, "w") as f:
            if record:
                f.write(f"tester:x:{uid}:{gid}:tester:{self.home}{home_suffix}:/bin/sh\n")
            else:
                f.write(f"someone:x:{uid + 4242}:{gid}:someone:/nonexistent:/bin/sh\n")
        with open(self.group, "w") as f:
            f.write(f"tester:x:{gid}:\n")

    @property
    def data_folder(self) -> str:
        """The data folder path as the program forms it (no cleaning)."""
        return self.home + APP_PATH

    def path(self, relative: str) -> str:
        return os.path.join(self.data_folder, relative)

    def env(self, extra=None):
        env = dict(os.environ)
        env.update({
            "LD_PRELOAD": NSS_WRAPPER,
            "NSS_WRAPPER_PASSWD": self.passwd,
            "NSS_WRAPPER_GROUP": self.group,
        })
        if extra:
            env.update(extra)
        return env

    def cleanup(self):
        for dirpath, dirnames, _ in os.walk(self.root):
            for name in dirnames:
                path = os.path.join(dirpath, name)
                if os.path.islink(path):
                    continue
                try:
                    os.chmod(path, 0o700)
                except OSError:
                    pass
        shutil.rmtree(self.root, ignore_errors=True)


def post(text: str) -> str:
    """The input line that posts `text`."""
    return json.dumps(text)


def call(method: str, *params) -> str:
    """The input line that posts the call message a stub would."""
    return post(json.dumps({"scope": "api", "method": method, "params": list(params)},
                           separators=(",", ":")))


def run(home: Home, lines, env=None, cwd=None, timeout=120, raw: bytes = None,
        prefix=()) -> Result:
    """Runs one session: feeds `lines` (strings, one JSON value each) and waits for the end.

    `prefix` goes before the program's path (setpriv, to run as another user)."""
    data = raw if raw is not None else "".join(line + "\n" for line in lines).encode("utf-8")
    proc = subprocess.Popen([*prefix, HEADLESS], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=home.env(env), cwd=cwd or home.root)
    try:
        stdout, stderr = proc.communicate(data, timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        raise
    return Result(stdout, stderr, proc.returncode)


def data_sync(record: dict) -> str:
    """The data sync statement for a record given as a dict of its six fields."""
    j = record_json(record)
    return f"api.data={j};if(api.render){{api.render({j});}}"


def record_json(record: dict) -> str:
    parts = []
    for key in ("DataPath", "OperativeSystem", "FileList", "ChosenFolder", "FileData"):
        parts.append(f'"{key}":"{json_text(record.get(key, ""))}"')
    parts.append(f'"Version":{record.get("Version", 8)}')
    return "{" + ",".join(parts) + "}"


def json_text(text) -> str:
    """A text as the record's JSON form writes it; `bytes` may hold invalid UTF-8."""
    if isinstance(text, bytes):
        text = text.decode("utf-8", "surrogateescape")
    named = {'"': '\\"', "\\": "\\\\", "\n": "\\n", "\r": "\\r", "\t": "\\t",
             "<": "\\u003c", ">": "\\u003e", "&": "\\u0026",
             "\u2028": "\\u2028", "\u2029": "\\u2029"}
    out = []
    for ch in text:
        if ch in named:
            out.append(named[ch])
        elif ord(ch) < 0x20:
            out.append("\\u%04x" % ord(ch))
        elif 0xDC80 <= ord(ch) <= 0xDCFF:  # an invalid byte, as surrogateescape keeps it
            out.append("\\ufffd")
        else:
            out.append(ch)
    return "".join(out)


def start_record(home: Home) -> dict:
    return {"DataPath": home.data_folder, "OperativeSystem": "linux", "Version": 8}


class SessionTest(unittest.TestCase):
    """A test case with a fresh home for each test."""

    def setUp(self):
        if not HEADLESS:
            self.skipTest("BZ_HEADLESS is not set")
        self.home = Home()
        self.addCleanup(self.home.cleanup)

    def session(self, *lines, **kwargs) -> Result:
        return run(self.home, ["\"init\"", *lines], **kwargs)
