"""Faults in the middle of a session: a full disk while writing and while
unpacking, and the data folder turning read-only and back. The session goes
on after each: the right statements, no crash, and nothing lost that the
operation did not mean to replace.

The data folder is a small tmpfs that the test mounts (root only). Between
calls the session changes the disk through OpenDataFolder: its open command
is a fake that runs the next step of the test's own script, and the program
waits for it to end before it takes the next call.
"""

import base64
import io
import os
import shutil
import subprocess
import unittest
import zipfile

import harness
from harness import call

SIZE = "512k"


def mount(*args) -> bool:
    return subprocess.run(["mount", *args], capture_output=True).returncode == 0


def data_address(payload: bytes) -> str:
    return "data:application/octet-stream;base64," + base64.b64encode(payload).decode()


class FullAndReadOnlyDisk(harness.SessionTest):
    def setUp(self):
        super().setUp()
        if os.getuid() != 0 or shutil.which("mount") is None:
            self.skipTest("needs root to mount a small tmpfs")
        os.makedirs(self.home.data_folder)
        if not mount("-t", "tmpfs", "-o", f"size={SIZE},mode=0755", "tmpfs", self.home.data_folder):
            self.skipTest("cannot mount a tmpfs here")
        self.addCleanup(subprocess.run, ["umount", "-l", self.home.data_folder])
        self.steps = os.path.join(self.home.root, "steps")
        os.makedirs(self.steps)
        self.fake_bin = os.path.join(self.home.root, "fake-bin")
        os.makedirs(self.fake_bin)
        with open(os.path.join(self.fake_bin, "xdg-open"), "w") as f:
            f.write("#!/bin/sh\n"
                    "export PATH=/usr/sbin:/usr/bin:/sbin:/bin\n"
                    f"cd '{self.steps}' || exit 1\n"
                    "n=$(ls | grep -c '^done') ; n=$((n + 1))\n"
                    ": > done.$n\n"
                    "sh ./step.$n\n")
        os.chmod(os.path.join(self.fake_bin, "xdg-open"), 0o755)

    def step(self, n: int, script: str):
        with open(os.path.join(self.steps, f"step.{n}"), "w") as f:
            f.write("set -e\n" + script + "\n")

    def test_session_survives_full_and_read_only_disk(self):
        data = self.home.data_folder
        with open(os.path.join(data, "keep.txt"), "wb") as f:
            f.write(b"kept")
        archive = io.BytesIO()
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("first.txt", "first entry")
            z.writestr("filler.bin", b"0123456789abcdef" * (1 << 17))  # inflates past the disk
            z.writestr("never.txt", "not reached")
        with open(os.path.join(data, "pack.zip"), "wb") as f:
            f.write(archive.getvalue())

        self.step(1, f"rm -rf '{data}/pack'")
        self.step(2, f"rm -f '{data}/big.bin'; mount -o remount,ro '{data}'")
        self.step(3, f"mount -o remount,rw '{data}'")

        result = self.session(
            call("UnzipFile", "pack.zip"),
            call("OpenDataFolder"),                                        # step 1
            call("WriteFile", "big.bin", data_address(os.urandom(1 << 20)), True),
            call("OpenDataFolder"),                                        # step 2
            call("WriteFile", "ro.txt", "refused", False),
            call("ReadFile", "keep.txt"),
            call("OpenDataFolder"),                                        # step 3
            call("WriteFile", "after.txt", "written again", False),
            env={"PATH": self.fake_bin})
        self.assertEqual(result.status, 0, result.stderr)

        statements = [s for s in result.evals_after_init() if not s.startswith("api.data={")]
        self.assertEqual(statements, [
            "api.unzipFileStart()", "api.unzipFileOnError()",
            "api.writeFileStart()", "api.writeFileOnError()",
            "api.writeFileStart()", "api.writeFileOnError()",
            "api.readFileStart()", "api.data.FileData = 'kept';", "api.readFileOnSuccess()",
            "api.writeFileStart()", "api.writeFileOnSuccess()",
        ])
        self.assertEqual(len(os.listdir(self.steps)), 6, "every step ran once")
        with open(os.path.join(data, "keep.txt"), "rb") as f:
            self.assertEqual(f.read(), b"kept")
        with open(os.path.join(data, "after.txt"), "rb") as f:
            self.assertEqual(f.read(), b"written again")
        self.assertFalse(os.path.exists(os.path.join(data, "ro.txt")))
        self.assertTrue(os.path.exists(os.path.join(data, "pack.zip")))

    def test_unpacking_into_a_full_disk_keeps_what_was_written(self):
        data = self.home.data_folder
        archive = io.BytesIO()
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("first.txt", "first entry")
            z.writestr("filler.bin", b"0123456789abcdef" * (1 << 17))
            z.writestr("never.txt", "not reached")
        with open(os.path.join(data, "pack.zip"), "wb") as f:
            f.write(archive.getvalue())
        result = self.session(call("UnzipFile", "pack.zip"), call("ReadFile", "pack/first.txt"))
        statements = [s for s in result.evals_after_init() if not s.startswith("api.data={")]
        self.assertEqual(statements, [
            "api.unzipFileStart()", "api.unzipFileOnError()",
            "api.readFileStart()", "api.data.FileData = 'first entry';", "api.readFileOnSuccess()",
        ])
        self.assertFalse(os.path.exists(os.path.join(data, "pack", "never.txt")))
        self.assertEqual(result.status, 0)

    def test_entries_inflated_ahead_never_take_the_room_of_earlier_ones(self):
        # Either entry fits alone, both do not: "a" must be whole whatever
        # "b" took meanwhile on another thread.
        data = self.home.data_folder
        piece = b"0123456789abcdef" * (280 << 6)
        archive = io.BytesIO()
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("a.bin", piece)
            z.writestr("b.bin", piece)
            z.writestr("never.txt", "not reached")
        with open(os.path.join(data, "pack.zip"), "wb") as f:
            f.write(archive.getvalue())
        for threads in ["1", "4"]:
            with self.subTest(threads=threads):
                shutil.rmtree(os.path.join(data, "pack"), ignore_errors=True)
                result = self.session(call("UnzipFile", "pack.zip"),
                                      env={"BRENIKZARP_UNZIP_THREADS": threads})
                self.assertIn("api.unzipFileOnError()", result.evals_after_init())
                with open(os.path.join(data, "pack", "a.bin"), "rb") as f:
                    self.assertEqual(f.read(), piece)
                self.assertTrue(os.path.exists(os.path.join(data, "pack", "b.bin")))
                self.assertFalse(os.path.exists(os.path.join(data, "pack", "never.txt")))


if __name__ == "__main__":
    unittest.main()
