"""One window per user session: a second start under the same session bus
brings the running window to the front and ends with status 0. Start-up
never hangs on the bus: a bus that does not answer, or a process that holds
the application's name without answering as the program would, leaves the
program running alone, which it says in one line."""

import os
import socket
import subprocess
import tempfile
import threading
import time

from e2e_harness import BACKEND, DEADLINE, WindowTest, main_on_private_bus, stop



class SingleWindowTest(WindowTest):
    config = {"mode": "recover"}

    def visible(self, window: str) -> bool:
        out = self.display.run("xdotool", "search", "--onlyvisible", "--name", "^Brenik Zarp$",
                               check=False)
        return window in out.split()

    def test_second_start_shows_the_running_window_and_ends(self):
        first = self.launch(session_bus=True)
        self.reports.wait("recovered")
        # Under X11 the window is taken off the screen, so that coming back
        # shows it was brought to the front; a Wayland client cannot see that.
        x11 = BACKEND == "x11"
        if x11:
            window = self.window_id()
            self.display.run("xdotool", "windowunmap", "--sync", window)
            self.assertFalse(self.visible(window))

        second = self.launch(session_bus=True)
        self.assertEqual(second.wait_exit(60), 0)
        if x11:
            end = time.monotonic() + DEADLINE
            while not self.visible(window):
                self.assertLess(time.monotonic(), end, "the running window did not come back")
                time.sleep(0.1)
            out = self.display.run("xdotool", "search", "--name", "^Brenik Zarp$", check=False)
            self.assertEqual(out.split(), [window])
        self.assertIsNone(first.proc.poll())
        self.assertEqual(second.stderr(), "")


class UnansweredBusTest(WindowTest):
    config = {"mode": "recover"}

    def running_alone(self, program, why: str):
        if BACKEND == "x11":
            self.window_id()
        self.assertEqual(self.reports.wait("recovered")["eventsAtInit"], ["render", "init"])
        self.assertEqual(program.own_stderr(), f"brenikzarp: {why}; running alone\n")

    def test_a_name_held_by_another_process_leaves_the_program_running_alone(self):
        holder = subprocess.Popen([os.environ["BZ_BUS_NAME_HOLDER"], os.environ["BZ_APPLICATION_ID"]],
                                  stdout=subprocess.PIPE, text=True)
        self.addCleanup(stop, holder)
        self.assertEqual(holder.stdout.readline(), "held\n")
        program = self.launch(session_bus=True)
        self.running_alone(program, "the application's name on the session bus is held by a "
                                    "process that does not answer as this program would")

    def test_a_bus_that_never_answers_leaves_the_program_running_alone(self):
        if BACKEND == "wayland":
            # Seen with WebKitGTK 2.50 under weston: the page never loads while
            # the bus stays mute, though the program itself runs on alone.
            self.skipTest("under Wayland the page's process waits on a mute bus")
        # A socket that takes connections and never says a word.
        folder = tempfile.mkdtemp(prefix="bz-mute-bus-", dir=self.home.root)
        path = os.path.join(folder, "bus")
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(path)
        listener.listen(8)
        self.addCleanup(listener.close)
        held = []

        def accept():
            try:
                while True:
                    held.append(listener.accept()[0])
            except OSError:
                pass
        threading.Thread(target=accept, daemon=True).start()
        self.addCleanup(lambda: [connection.close() for connection in held])
        program = self.launch({"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + path},
                              session_bus=True)
        self.running_alone(program, "the session bus did not answer within 2 s")


if __name__ == "__main__":
    main_on_private_bus()
