"""The page's process runs in the engine's sandbox: namespaces of its own, a
seccomp filter, and no view of the home or the data folder, while the page
still reaches the bridge. Where bubblewrap cannot run, the program says so
once and the page's process runs as before."""

import os
import time
import unittest

from e2e_harness import DEADLINE, WindowTest

# The engine keeps the IPC namespace under X11, for shared-memory images.
NAMESPACES = ("mnt", "pid", "net", "uts")


def seccomp_mode(pid: int) -> int:
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("Seccomp:"):
                return int(line.split()[1])
    raise AssertionError(f"no Seccomp line for {pid}")


def namespace(pid: int, kind: str) -> str:
    return os.readlink(f"/proc/{pid}/ns/{kind}")


class SandboxTest(WindowTest):
    config = {"mode": "recover"}

    def page_process(self, program) -> int:
        end = time.monotonic() + DEADLINE
        while not program.web_processes():
            self.assertLess(time.monotonic(), end, "the program has no page process")
            time.sleep(0.05)
        return program.web_processes()[0]

    def bridge_works(self):
        report = self.reports.wait("recovered")
        self.assertEqual(report["eventsAtInit"], ["render", "init"])
        self.assertEqual(report["data"]["DataPath"], self.home.data_folder)

    def test_page_process_is_sandboxed_and_the_bridge_works(self):
        with open(os.path.join(self.home.home, "private.txt"), "w") as f:
            f.write("the user's own\n")
        program = self.launch()
        self.bridge_works()
        pid = self.page_process(program)
        self.assertEqual(seccomp_mode(pid), 2)
        for kind in NAMESPACES:
            with self.subTest(namespace=kind):
                self.assertNotEqual(namespace(pid, kind), namespace(program.proc.pid, kind))
        # Its root is the sandbox's: neither the home nor the data folder is there.
        root = f"/proc/{pid}/root"
        self.assertTrue(os.path.isdir(root + "/usr"))
        self.assertFalse(os.path.exists(root + os.path.join(self.home.home, "private.txt")))
        self.assertFalse(os.path.exists(root + self.home.data_folder))
        self.assertNotIn("sandbox", program.stderr())

    def test_without_bubblewrap_the_program_says_so_once_and_runs(self):
        # bubblewrap replaced, for the program alone, by a command that fails,
        # as it fails where the kernel gives no user namespaces.
        program = self.launch_with_mounts("mount --bind /bin/false /usr/bin/bwrap",
                                          "hide bubblewrap from the program")
        self.bridge_works()
        pid = self.page_process(program)
        self.assertEqual(seccomp_mode(pid), 0)
        self.assertEqual(namespace(pid, "pid"), namespace(program.proc.pid, "pid"))
        self.assertEqual(program.own_stderr(),
                         "brenikzarp: the page's process runs without a sandbox: "
                         "bubblewrap failed\n")


if __name__ == "__main__":
    unittest.main()
