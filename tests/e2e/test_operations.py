"""The operations through the page's stubs in the real window, and a load of
calls through it."""

import base64
import os
import re
import shutil
import stat
import tempfile
import time
import unittest

from e2e_harness import RECORDER, FakeCommands, WindowTest, await_path, sample_archive

TEXT = 'He said "hi" & \'bye\' \\ back\nline two\r\nseparator:\u2028 \u00e9 \U0001F600\n'
ADDRESS = "https://example.com/a b?x=1&y=\"2\"&h=$HOME;`id`"
CHOSEN = "Chosen \\ \"folder\""


ARCHIVE = sample_archive()

class OperationsTest(WindowTest):
    config = {
        "mode": "operations",
        "text": TEXT,
        # Lines of 76 characters, as mail encoders break them.
        "zipAddress": "data:application/zip;base64," + base64.encodebytes(ARCHIVE).decode(),
        "moveSource": "pack/readme.txt",
        "address": ADDRESS,
    }

    def setUp(self):
        super().setUp()
        self.fakes = FakeCommands(self.home, {"xdg-open": RECORDER})
        self.chosen = os.path.join(self.home.root, CHOSEN)
        os.mkdir(self.chosen)
        # The desktop portal answers the chooser.
        self.bus = self.portal_bus([{"path": self.chosen}])
        # A folder on another volume than the home, for a move that fails.
        self.other_volume = tempfile.mkdtemp(prefix="bz-volume-", dir="/dev/shm")
        self.addCleanup(shutil.rmtree, self.other_volume, ignore_errors=True)
        self.start.config["otherVolume"] = self.other_volume
        self.program = self.launch({**self.fakes.env(), **self.bus.env()}, session_bus=True)
        self.result = self.reports.wait("operations")

    def tearDown(self):
        error = self.reports.get("error")
        if error:
            print("page error:", error)

    def events(self, name: str):
        return [seen["event"] for seen in self.result[name]]

    def data_at(self, name: str, event: str):
        return next(seen["data"] for seen in self.result[name] if seen["event"] == event)

    def test_failed_calls_tell_the_document_why_before_their_error_callbacks(self):
        d = self.home.data_folder
        self.assertEqual(self.events("unzipFailed"),
                         ["unzipFileStart", "failure", "unzipFileOnError", "render"])
        self.assertEqual(self.result["unzipFailed"][1]["detail"], {
            "call": "unzipFile", "callback": "unzipFileOnError",
            "reason": f"can't unpack notes.txt: {d}notes.txt: Not a zip archive"})
        if os.stat(self.other_volume).st_dev == os.stat(d).st_dev:
            self.skipTest("/dev/shm is on the same volume as the home")
        self.assertEqual(self.events("moveAcross"),
                         ["moveFileStart", "failure", "moveFileOnError", "render"])
        self.assertEqual(self.result["moveAcross"][1]["detail"], {
            "call": "moveFile", "callback": "moveFileOnError",
            "reason": f"can't move {d}notes.txt to {self.other_volume}: "
                      "Invalid cross-device link"})
        with open(self.home.path("notes.txt"), "rb") as f:
            self.assertEqual(f.read(), TEXT.encode())
        # The same text on standard error, after the date and time.
        for failed in ("unzipFailed", "moveAcross"):
            reason = self.result[failed][1]["detail"]["reason"]
            self.assertRegex(self.program.stderr(), re.compile(
                r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d " + re.escape(reason) + "$", re.M))

    def command_records(self, command: str):
        return self.fakes.runs(command)

    def test_write_read_and_list_files(self):
        self.assertEqual(self.events("writeText"),
                         ["writeFileStart", "writeFileOnSuccess", "render"])
        with open(self.home.path("notes.txt"), "rb") as f:
            self.assertEqual(f.read(), TEXT.encode())
        self.assertEqual(self.events("writeZip"),
                         ["writeFileStart", "writeFileOnSuccess", "render"])
        with open(self.home.path("pack.zip"), "rb") as f:
            self.assertEqual(f.read(), ARCHIVE)

        # The assignment comes before the success callback, which already
        # sees the text exactly; the data sync keeps it.
        self.assertEqual(self.events("readText"),
                         ["readFileStart", "readFileOnSuccess", "render"])
        self.assertEqual(self.data_at("readText", "readFileOnSuccess")["FileData"], TEXT)
        self.assertEqual(self.data_at("readText", "render")["FileData"], TEXT)

        self.assertEqual(self.events("list"), ["readDirectoryOnSuccess", "render"])
        self.assertEqual(self.data_at("list", "readDirectoryOnSuccess")["FileList"],
                         "notes.txt,pack.zip")

    def test_unzip_and_move_into_home(self):
        self.assertEqual(self.events("unzip"), ["unzipFileStart", "unzipFileOnSuccess", "render"])
        with open(self.home.path("pack/bin/run.sh"), "rb") as f:
            self.assertEqual(f.read(), b"#!/bin/sh\necho run\n")
        self.assertEqual(stat.S_IMODE(os.stat(self.home.path("pack/bin/run.sh")).st_mode)
                         & 0o700, 0o700)
        with open(self.home.path("Contents/Info.plist"), "rb") as f:
            self.assertEqual(f.read(), b"<plist/>\n")

        self.assertEqual(self.events("move"), ["moveFileStart", "moveFileOnSuccess", "render"])
        moved = os.path.join(self.home.home, "Moved")
        self.assertEqual(stat.S_IMODE(os.stat(moved).st_mode), 0o700)
        with open(os.path.join(moved, "readme.txt"), "rb") as f:
            self.assertEqual(f.read(), b"read me\n" * 40)
        self.assertFalse(os.path.exists(self.home.path("pack/readme.txt")))
        self.assertRegex(self.program.stderr(), re.compile(
            r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d " + re.escape(moved + "/readme.txt") + "$",
            re.M))

    def test_desktop_hand_offs(self):
        # Neither opening command has a statement of its own: only the data sync.
        self.assertEqual(self.events("openDataFolder"), ["render"])
        self.assertEqual(self.events("openBrowser"), ["render"])
        # The data folder is opened and waited for; the address is only started.
        records = await_path(lambda: len(self.command_records("xdg-open")) == 2
                             and self.command_records("xdg-open"), what="xdg-open record")
        self.assertEqual(records, [[self.home.data_folder], [ADDRESS]])

        self.assertEqual(self.events("prompt"), ["promptForFolderOnSuccess", "render"])
        # The portal's chooser is the window's modal child.
        [request] = self.bus.requests()
        self.assertEqual(request["parent_window"], self.chooser_parent())
        self.assertEqual(request["options"]["modal"], True)
        self.assertEqual(self.data_at("prompt", "promptForFolderOnSuccess")["ChosenFolder"],
                         self.chosen)
        self.assertEqual(self.result["dataAtEnd"]["ChosenFolder"], self.chosen)


# Measured on WebKitGTK 2.50: a burst of calls leaves the engine's side of
# the program holding the values of its messages and statements until it has
# been idle for about ten seconds, when they are handed back at once.
ENGINE_IDLE_RELEASE = 14.0


def settled_resident_kib(program, quiet: float = 2.0, deadline: float = 45.0) -> int:
    """The program's resident memory once the engine has had its idle release
    and the figure has stayed within half a percent for `quiet` seconds."""
    start = time.monotonic()
    end = start + deadline
    steady_since, steady = start, program.resident_kib()
    while time.monotonic() < end:
        # Memory settling has no event to wait on; sample it.
        time.sleep(0.2)
        now = program.resident_kib()
        if abs(now - steady) > steady * 0.005:
            steady_since, steady = time.monotonic(), now
        elif (time.monotonic() - start >= ENGINE_IDLE_RELEASE
              and time.monotonic() - steady_since >= quiet):
            return now
    raise AssertionError(f"resident memory still changing after {deadline} s")


class LoadTest(WindowTest):
    CALLS = 10000
    INITS = 1000
    config = {"mode": "load", "calls": CALLS, "inits": INITS}

    def test_ten_thousand_calls_run_once_in_order_and_memory_stays_flat(self):
        program = self.launch()
        self.reports.hold("load-thousand")
        try:
            thousand = self.reports.wait("load-thousand", deadline=120)
            # The page waits on its report while this is read.
            rss_thousand = settled_resident_kib(program)
        finally:
            self.reports.release("load-thousand")
        try:
            done = self.reports.wait("load-done", deadline=150)
        except AssertionError:
            print("last progress:", self.reports.get("load-progress"), "error:",
                  self.reports.get("error"))
            raise
        rss_burst = program.resident_kib()
        rss_done = settled_resident_kib(program)
        rest = self.CALLS - 1000
        print(f"\nload: first 1000 calls in {thousand['seconds']:.2f} s "
              f"({1000 / thousand['seconds']:.0f} calls/s); {rest} calls and {self.INITS} "
              f"inits in {done['restSeconds']:.2f} s ({rest / done['restSeconds']:.0f} calls/s); "
              f"VmRSS {rss_thousand} KiB after 1000 calls, {rss_burst} KiB right after the "
              f"last, {rss_done} KiB once settled "
              f"({rss_done / rss_thousand:.3f})")

        writes = self.CALLS // 2
        trace = done["trace"]
        # Every "init" is answered by a data sync and init(), between calls.
        self.assertEqual(trace.count("i"), self.INITS)
        self.assertEqual(trace.count("di"), self.INITS)
        self.assertEqual(trace.replace("di", ""), "wWd" * writes + "rRd" * writes)
        self.assertEqual(done["reads"], writes)
        self.assertEqual(done["wrongReads"], [])
        for i in range(writes):
            with open(self.home.path(f"load-{i}.txt"), "rb") as f:
                self.assertEqual(f.read(), f'#{i} "q" \\ \n\u2028 \u00e9\n'.encode(), i)
        self.assertLessEqual(rss_done, rss_thousand * 1.10)


if __name__ == "__main__":
    unittest.main()
