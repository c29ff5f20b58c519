"""The browser stand-in of the bridge against the program: the same posted
values, through the headless host and through the stand-in under Node, give
the same statements in the same order, byte for byte."""

import base64
import io
import json
import os
import shutil
import stat
import subprocess
import tempfile
import unittest
import zipfile

import harness
from harness import call, post
from test_desktop import FakeCommands, sh_quote

NODE = shutil.which("node")
SDK_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web", "sdk")
SESSION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "standin_session.js")


def archive() -> bytes:
    """Every kind of entry: folders, files with Unix and MS-DOS modes, a link,
    "demo/" and "_at_" names, and last one that climbs out of the data folder."""
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as zf:
        zf.writestr("demo/Tool.bundle/", "")
        zf.writestr("demo/Tool.bundle/readme.txt", "read me \u00e9\n" * 50)
        script = zipfile.ZipInfo("demo/Tool.bundle/run.sh")
        script.create_system = 3
        script.external_attr = (stat.S_IFREG | 0o755) << 16
        zf.writestr(script, "#!/bin/sh\n")
        link_entry(zf, "demo/Tool.bundle/latest", "readme.txt")
        stored = zipfile.ZipInfo("Plug_at_2/Contents/Info.plist")
        stored.compress_type = zipfile.ZIP_STORED
        zf.writestr(stored, "<plist/>\n")
        zf.writestr("../../outside.txt", "no")
    return data.getvalue()


def link_entry(zf: zipfile.ZipFile, name: str, destination: str) -> None:
    link = zipfile.ZipInfo(name)
    link.create_system = 3
    link.external_attr = (stat.S_IFLNK | 0o777) << 16
    zf.writestr(link, destination)


def bundle() -> bytes:
    """A framework-style bundle with links that stay inside the data folder,
    and ones that lead out of it (even to come back), loop, or lead to
    nothing yet."""
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w") as zf:
        zf.writestr("Foo.framework/Versions/A/Resources/Info.plist", "plist")
        for name, destination in [("Foo.framework/Versions/Current", "A"),
                                  ("Foo.framework/Resources", "Versions/Current/Resources"),
                                  ("up", "../notes.txt"), ("later", "made.txt"),
                                  ("out", "../../x.txt"), ("back", "../../BrenikZarp/notes.txt"),
                                  ("abs", "/nowhere"), ("loop", "loop")]:
            link_entry(zf, name, destination)
    return data.getvalue()


def through_link() -> bytes:
    """A folder entry that passes through a link the archive made: the
    extraction stops there."""
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w") as zf:
        zf.writestr("real/", "")
        link_entry(zf, "l", "real")
        zf.writestr("l/d/", "")
        zf.writestr("after.txt", "no")
    return data.getvalue()


def data_address(payload: bytes) -> str:
    return "data:application/octet-stream;base64," + base64.b64encode(payload).decode()


TEXT = 'He said "hi" & \'bye\' \\ <b>\nline two\r\n\u2028\u2029 \x00 \x08 \u00e9 \U0001F600 \ufffd'
BAD_UTF8 = b"ok \xff \xe2\x82 \xc0\xaf \xed\xa0\x80 end"

SESSION_LINES = [
    # Before "init" no layer takes a call.
    call("ReadDirectory", "/"),
    post("init"),
    call("WriteFile", "notes.txt", TEXT, False),
    call("WriteFile", "", "x", False),
    call("WriteFile", "missing/notes.txt", "x", False),
    call("WriteFile", "../escape.txt", "x", False),
    call("WriteFile", "sub/../inside.txt", "x", None),
    call("WriteFile", "bad.bin", data_address(BAD_UTF8), True),
    call("WriteFile", "broken.bin", "data:;base64,QUJD\r\nREVG!!!!", True),
    call("WriteFile", "short.bin", "ends base64", True),
    call("WriteFile", "pack.zip", data_address(archive()), True),
    call("ReadFile", "notes.txt"),
    call("ReadFile", "bad.bin"),
    call("ReadFile", "missing.txt"),
    call("ReadFile", ""),
    call("ReadFile", "../escape.txt"),
    # A name that ends in "/" names a folder: a file there is neither read nor emptied.
    call("WriteFile", "notes.txt/", "x", False),
    call("WriteFile", "new/", "x", False),
    call("ReadFile", "notes.txt/"),
    call("ReadFile", "missing/"),
    call("ReadFile", "notes.txt"),
    call("UnzipFile", "pack.zip"),
    call("ReadFile", "pack"),
    call("ReadFile", "pack/Tool.bundle/latest"),
    # Page names follow the links that stay beneath the data folder, and the
    # name is cleaned before it is checked.
    call("WriteFile", "Fw.zip", data_address(bundle()), True),
    call("UnzipFile", "Fw.zip"),
    call("ReadFile", "Fw/Foo.framework/Resources/Info.plist"),
    call("WriteFile", "Fw/Foo.framework/Resources/Info.plist", "new", False),
    call("ReadFile", "Fw/Foo.framework/Versions/A/Resources/Info.plist"),
    call("ReadFile", "Fw/up"),
    call("WriteFile", "Fw/later", "made", False),
    call("ReadFile", "Fw/made.txt"),
    call("WriteFile", "Fw/out", "x", False),
    call("ReadFile", "Fw/out"),
    call("ReadFile", "Fw/back"),
    call("ReadFile", "Fw/abs"),
    call("WriteFile", "Fw/loop", "x", False),
    call("WriteFile", "sub/../../BrenikZarp/n.txt", "n", False),
    call("ReadFile", "sub/../../BrenikZarp/n.txt"),
    call("WriteFile", "Thru.zip", data_address(through_link()), True),
    call("UnzipFile", "Thru.zip"),
    call("ReadDirectory", "home/.local/share/BrenikZarp/Thru"),
    call("ReadDirectory", "home/.local/share/BrenikZarp/Thru/real"),
    call("UnzipFile", "notes.txt"),
    call("UnzipFile", "missing.zip"),
    call("UnzipFile", ""),
    call("ReadDirectory", "home/.local/share/BrenikZarp"),
    call("ReadDirectory", "home/.local/share/BrenikZarp/pack/Tool.bundle"),
    call("ReadDirectory", "home/.local/share/BrenikZarp/Contents"),
    call("ReadDirectory", "nowhere"),
    call("ReadDirectory", ""),
    call("MoveFile", "home/.local/share/BrenikZarp/pack/Tool.bundle", "~/Programs/"),
    call("ReadDirectory", "home/Programs/Tool.bundle"),
    call("MoveFile", "home/.local/share/BrenikZarp/notes.txt", "~/Programs"),
    call("MoveFile", "home/.local/share/BrenikZarp/notes.txt", "~/Programs"),
    call("MoveFile", "home/Programs/notes.txt", "home/Programs"),
    call("MoveFile", "home/Programs", "home/Programs/Tool.bundle"),
    call("MoveFile", "", "~/Programs"),
    call("MoveFile", "home/Programs/notes.txt", ""),
    call("ReadDirectory", "home/Programs"),
    # Posted texts the layers take, and ones they pass on.
    post('{"SCOPE":"api","Method":"ReadFile","params":["inside.txt",42]}'),
    post('{"scope":"api","method":"ReadFile","params":[]}'),
    post('{"scope":"API","method":"ReadFile","params":["inside.txt"]}'),
    post('{"scope":"api","method":"readFile","params":["inside.txt"]}'),
    post('{"scope":"api","method":"ReadFile","params":[42]}'),
    post('{"scope":"api","method":"OpenDataFolder","params":"x"}'),
    post(" init"),
    "42",
    '{"scope":"api","method":"ReadFile","params":["inside.txt"]}',
    post("init"),
    # The hand-offs: the data folder, an address, a folder chosen, a chooser
    # cancelled and one that prints nothing usable.
    call("OpenDataFolder"),
    call("OpenBrowser", "https://example.com/?a=1&b=\"2\""),
    call("PromptForFolder"),
    call("PromptForFolder"),
    call("PromptForFolder"),
]

CHOSEN = ' /picked//Some "folder" \\ \u00e9/ \n'


@unittest.skipUnless(NODE, "node is not installed")
class StandInTest(harness.SessionTest):
    def test_every_statement_matches_the_program(self):
        fakes = FakeCommands(self.home.root)
        fakes.add("xdg-open", "exit 0")
        fakes.add("zenity", f"printf %s {sh_quote(CHOSEN)}; exit 0", "exit 1",
                  "printf 'relative/path\\n'; exit 0")
        program = harness.run(self.home, SESSION_LINES, env={"PATH": fakes.path})
        self.assertEqual(program.status, 0, program.stderr)

        lines = os.path.join(tempfile.mkdtemp(dir=self.home.root), "lines")
        with open(lines, "w") as f:
            f.write("\n".join(SESSION_LINES) + "\n")
        options = {"home": self.home.home, "cwd": self.home.root, "umask": 0o022,
                   "chooser": [CHOSEN, None, "relative/path\n"]}
        out = subprocess.run([NODE, SESSION, lines, json.dumps(options)], capture_output=True,
                             env=dict(os.environ, BZ_SDK_DIR=SDK_DIR), timeout=120)
        self.assertEqual(out.returncode, 0, out.stderr.decode())
        *said, extra = [json.loads(line) for line in out.stdout.decode().splitlines()]
        statements = [s for s in said if isinstance(s, str)]

        self.assertGreater(len(program.evals), 100)
        for k, (mine, theirs) in enumerate(zip(statements, program.evals)):
            self.assertEqual(mine, theirs, f"statement {k}")
        self.assertEqual(len(statements), len(program.evals))

        # Each failure told to the page, where it came among the statements.
        failures = [s for s in said if not isinstance(s, str)]
        self.assertGreater(len(failures), 10)
        for failure in failures:
            detail = failure["failure"]
            self.assertEqual(detail.pop("callback"), detail["call"] + "OnError")
        told = [line.get("eval", line) for line in program.lines if "eval" in line or "failure" in line]
        self.assertEqual(said, told)

        # What each would write on standard error, and the hand-offs.
        self.assertEqual(extra["log"], program.log_texts)
        self.assertEqual([h["argument"] for h in extra["handoffs"] if "argument" in h],
                         [runs[0] for runs in fakes.runs("xdg-open")])
        self.assertEqual(len(fakes.runs("zenity")), 3)


if __name__ == "__main__":
    unittest.main()
