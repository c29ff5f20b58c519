"""A program whose file is replaced while it runs (a new file renamed over
its path, as a package manager does) says so in one line of the window's own
with a Restart button. Restarting starts the file now at that path, which
becomes the session's one instance, and the old program ends."""

import os
import shutil
import signal
import subprocess
import time

from e2e_harness import DEADLINE, PROGRAM, WindowTest, main_on_private_bus

OFFERED = "a newer version is installed; the window offers a restart"


def name_owner_pid():
    """The id of the process holding the application's name, or None."""
    out = subprocess.run(
        ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
         "--object-path", "/org/freedesktop/DBus",
         "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID",
         os.environ["BZ_APPLICATION_ID"]],
        capture_output=True, text=True, timeout=10)
    if out.returncode != 0:
        return None
    return int(out.stdout.strip().strip("(),").split()[-1].rstrip(","))


def until(predicate, what: str):
    end = time.monotonic() + DEADLINE
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.1)


class RestartTest(WindowTest):
    config = {"mode": "recover"}

    def start_installed(self):
        """Starts a copy of the program in a folder of its own as the session's
        instance: the folder, the copy's path and the running program."""
        if not shutil.which("xdotool"):
            self.skipTest("needs xdotool")
        self.needs_x11()
        folder = os.path.join(self.home.root, "installed")
        os.mkdir(folder)
        program = os.path.join(folder, os.path.basename(PROGRAM))
        shutil.copy2(PROGRAM, program)
        old = self.launch(program=program, session_bus=True)
        self.reports.wait("recovered")
        self.assertEqual(until(name_owner_pid, "the name's owner"), old.proc.pid)
        return folder, program, old

    def replace(self, path: str, build: str, record: str):
        """Writes a new file beside `path` and renames it over `path`: one that
        records whether the application's name had an owner when it started,
        then runs `build`."""
        with open(path + ".new", "w") as f:
            f.write("#!/bin/sh\n"
                    "gdbus call --session --dest org.freedesktop.DBus"
                    " --object-path /org/freedesktop/DBus"
                    " --method org.freedesktop.DBus.NameHasOwner"
                    f" {os.environ['BZ_APPLICATION_ID']} > {record}\n"
                    f'exec {build} "$@"\n')
        os.chmod(path + ".new", 0o755)
        os.rename(path + ".new", path)

    def test_replaced_program_offers_restart_and_restarts_as_the_one_instance(self):
        folder, program, old = self.start_installed()
        self.assertNotIn(OFFERED, old.own_stderr())

        build = os.path.join(folder, "build")
        shutil.copy2(PROGRAM, build)
        record = os.path.join(folder, "name-at-start")
        self.replace(program, build, record)
        until(lambda: OFFERED in old.own_stderr(), "the offer")
        window = self.window_id()
        self.display.run("xdotool", "windowfocus", "--sync", window, "key", "alt+r")

        self.assertEqual(old.wait_exit(60), 0)
        new = until(lambda: (pid := name_owner_pid()) and pid != old.proc.pid and pid,
                    "the new instance")
        self.addCleanup(lambda: os.kill(new, signal.SIGTERM) if os.path.exists(f"/proc/{new}") else None)
        self.assertEqual(os.readlink(f"/proc/{new}/exe"), build)
        # The old program gave the name up before the new one started, not
        # by ending.
        with open(record) as f:
            self.assertEqual(f.read().strip(), "(false,)")
        # The new program is the session's instance: another start hands over.
        self.assertEqual(self.launch(program=build, session_bus=True).wait_exit(60), 0)
        self.assertEqual(name_owner_pid(), new)
        # The file it runs from is the one at the path: no offer from it.
        self.assertEqual(old.own_stderr().count(OFFERED), 1)

    def test_a_restart_that_cannot_start_keeps_the_window_the_one_instance(self):
        _, program, old = self.start_installed()

        # A new file at the path that cannot be run.
        with open(program + ".new", "w") as f:
            f.write("#!/bin/sh\n")
        os.chmod(program + ".new", 0o644)
        os.rename(program + ".new", program)
        until(lambda: OFFERED in old.own_stderr(), "the offer")
        self.display.run("xdotool", "windowfocus", "--sync", self.window_id(), "key", "alt+r")
        until(lambda: "start the newer version" in old.own_stderr(), "the failure")

        self.assertIsNone(old.proc.poll())
        self.assertEqual(name_owner_pid(), old.proc.pid)
        # Another start hands over to the running window instead of opening a second.
        self.assertEqual(self.launch(program=PROGRAM, session_bus=True).wait_exit(60), 0)
        self.assertIsNone(old.proc.poll())


if __name__ == "__main__":
    main_on_private_bus()
