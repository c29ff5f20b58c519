"""Each operation that fails says why on standard error, in one log line:
"can't", what failed, and the system's reason. The page still gets only its
fixed statements (the other tests check those); an outcome that is no failure
writes no such line. The calls with an error callback tell the page the same
text, right before it."""

import io
import json
import os
import shutil
import tempfile
import unittest
import zipfile

import harness
from harness import call
from test_desktop import FakeCommands

# A folder on another volume than the temporary folder the homes live in.
OTHER_VOLUME = "/dev/shm"


def pack() -> bytes:
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w") as zf:
        zf.writestr("demo/readme.txt", "read me\n")
        zf.writestr("../../outside.txt", "no")
    return data.getvalue()


def cases(d: str, h: str, other: str):
    """(the call, the fake commands' answers, the log lines it writes), for
    the data folder `d`, the home `h` and a folder `other` on another volume."""
    return [
        (call("WriteFile", "notes.txt", "x", False), {}, []),
        (call("WriteFile", "missing/notes.txt", "x", False), {},
         ["can't write missing/notes.txt: No such file or directory"]),
        (call("WriteFile", "../notes.txt", "x", False), {},
         ["can't write ../notes.txt: the name leads out of the data folder"]),
        (call("WriteFile", "downloads", "x", False), {},
         ["can't write downloads: Is a directory"]),
        (call("WriteFile", "notes.txt/", "x", False), {},
         ["can't write notes.txt/: Is a directory"]),
        (call("WriteFile", "new/", "x", False), {}, ["can't write new/: Is a directory"]),
        (call("ReadFile", "notes.txt"), {}, []),
        (call("ReadFile", "notes.txt/"), {}, ["can't read notes.txt/: Not a directory"]),
        (call("ReadFile", "downloads/"), {}, ["can't read downloads/: Is a directory"]),
        # A missing file is no failure: the page hears only the start.
        (call("ReadFile", "missing.txt"), {}, []),
        (call("ReadFile", "downloads"), {}, ["can't read downloads: Is a directory"]),
        (call("ReadFile", "../x.txt"), {}, ["can't read ../x.txt: Invalid cross-device link"]),
        (call("ReadDirectory", d), {}, []),
        (call("ReadDirectory", h + "/nowhere"), {},
         [f"can't list {h}/nowhere: No such file or directory"]),
        (call("UnzipFile", "notes.txt"), {},
         [f"can't unpack notes.txt: {d}notes.txt: Not a zip archive"]),
        (call("UnzipFile", "missing.zip"), {},
         ["can't unpack missing.zip: No such file or directory"]),
        (call("UnzipFile", "pack.zip"), {},
         [f"{d}pack/readme.txt", h + "/.local/share/outside.txt",
          f"can't unpack pack.zip: {h}/.local/share/outside.txt: illegal file path"]),
        (call("MoveFile", d + "notes.txt", other + "/new"), {},
         [f"{other}/new/notes.txt",
          f"can't move {d}notes.txt to {other}/new: Invalid cross-device link"]),
        (call("MoveFile", d + "missing.txt", "~/Documents"), {},
         [f"{h}/Documents/missing.txt",
          f"can't move {d}missing.txt to ~/Documents: No such file or directory"]),
        (call("MoveFile", d + "notes.txt", ""), {},
         [f"can't move {d}notes.txt to : empty destination"]),
        (call("PromptForFolder"), {"zenity": "exit 1"},
         ["can't choose a folder: zenity exited with status 1"]),
        (call("PromptForFolder"), {"zenity": "echo relative; exit 0"},
         ["can't choose a folder: the chooser printed no absolute path"]),
        (call("PromptForFolder"), {"zenity": "echo /chosen; exit 0"}, []),
        (call("OpenDataFolder"), {"xdg-open": "exit 4"},
         ["can't open the data folder: xdg-open exited with status 4"]),
        (call("OpenDataFolder"), {"xdg-open": "exit 0"}, []),
    ]


class FailureReasonTest(harness.SessionTest):
    def test_each_failure_writes_what_failed_and_why(self):
        other = tempfile.mkdtemp(prefix="bz-volume-", dir=OTHER_VOLUME)
        self.addCleanup(shutil.rmtree, other, ignore_errors=True)
        if os.stat(other).st_dev == os.stat(self.home.root).st_dev:
            self.skipTest(f"{OTHER_VOLUME} is on the same volume as the temporary folder")
        for k in range(len(cases("", "", ""))):
            home = harness.Home()
            self.addCleanup(home.cleanup)
            line, answers, expected = cases(home.data_folder, home.home, other)[k]
            with self.subTest(call=line, answers=answers):
                os.makedirs(home.data_folder + "downloads")
                with open(home.data_folder + "notes.txt", "w") as f:
                    f.write("Hello")
                with open(home.data_folder + "pack.zip", "wb") as f:
                    f.write(pack())
                fakes = FakeCommands(home.root)
                for command, answer in answers.items():
                    fakes.add(command, answer)
                result = harness.run(home, ['"init"', line], env={"PATH": fakes.path})
                self.assertEqual(result.status, 0, result.stderr)
                self.assertEqual(result.log_texts, expected)
                # A call with an error callback tells the page the same text, on
                # a line of its own right before that callback's statement.
                name = json.loads(json.loads(line))["method"]
                script = name[0].lower() + name[1:]
                told = [(k, out["failure"]) for k, out in enumerate(result.lines) if "failure" in out]
                failures = [text for text in expected if text.startswith("can't")]
                if name == "OpenDataFolder":
                    failures = []
                self.assertEqual([t["reason"] for _, t in told], failures)
                for k, t in told:
                    self.assertEqual(t["call"], script)
                    self.assertRegex(result.lines[k + 1]["eval"], rf"^api\.{script}OnError\(\);?$")
                # Every line on standard error is a log line.
                self.assertEqual(len(result.stderr.splitlines()), len(expected), result.stderr)


if __name__ == "__main__":
    unittest.main()
