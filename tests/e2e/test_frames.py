"""What frames and other documents that are not the start page's can do
without moving the window: a frame of the start page's origin outside its
folder, a frame's own step through the history, the history stepped back
from a frame of another origin, an announced navigation used later, and the
start folder's path on another origin or left by the history's pushState.
Each test waits for the refusal or for the breach, whichever comes first."""

import os
import unittest

from e2e_harness import DEADLINE, HELD_HALF, RECORDER, FakeCommands, WindowTest

# How long a page's calls take to be answered once nothing holds them.
SETTLED = 20.0


def own_lines(program, start: str):
    """The lines of the program's standard error whose text (after the date
    and time) begins with `start`."""
    return [line[20:] for line in program.own_stderr().splitlines() if line[20:].startswith(start)]


class FrameTest(WindowTest):
    def breach_or_lines(self, program, breaches, start: str, count: int):
        """Waits until the program has written `count` lines beginning with
        `start`, and fails at once if a page reports one of `breaches` first."""
        def refused():
            lines = own_lines(program, start)
            return lines if len(lines) >= count else None
        name, found = self.reports.wait_first(breaches, also=refused)
        self.assertIsNone(name, f"{name}: {found}")
        return found

    def data_files(self):
        found = []
        for folder, _, names in os.walk(self.home.data_folder):
            found += [os.path.relpath(os.path.join(folder, name), self.home.data_folder)
                      for name in names]
        return sorted(found)


class FramesOutsideTheFolderTest(FrameTest):
    config = {"mode": "frames-outside"}

    def test_no_frame_shows_a_page_of_the_start_origin_outside_the_folder(self):
        fakes = FakeCommands(self.home, {"xdg-open": RECORDER})
        program = self.launch(fakes.env())
        lines = self.breach_or_lines(program, ["outside-reached"], "refused to show ", 4)
        origin = f"http://127.0.0.1:{self.start.port}"
        self.assertEqual(sorted(line.split()[3] for line in lines),
                         [origin + "/outside.html"] * 2 + [origin + "/outside.svg"] * 2)
        self.reports.wait("frames-outside-sent")
        self.assertIsNone(self.reports.get("outside-reached"))
        self.assertEqual(self.data_files(), [])
        self.assertEqual(fakes.runs("xdg-open"), [])


class FrameHistoryTest(FrameTest):
    config = {"mode": "frame-history"}

    def test_a_frames_own_step_through_the_history_replaces_no_document(self):
        # The desktop portal's chooser answers only once the test lets it.
        gate = os.path.join(self.home.root, "answer now")
        bus = self.portal_bus([{"path": self.home.home, "after_file": gate}])
        self.launch(bus.env(), session_bus=True)
        self.reports.wait("frame-stepped")
        open(gate, "w").close()
        self.start.release_held.set()
        self.assertEqual(self.reports.wait("frame-history", SETTLED),
                         {"prompt": "success", "download": {"size": 2 * HELD_HALF}})
        self.assertEqual(self.data_files(), ["held.bin"])


class FrameStepsTopTest(FrameTest):
    config = {"mode": "frame-steps-top"}

    def test_a_frame_of_another_origin_steps_the_window_back_to_nothing(self):
        # The top document steps back itself once the frame's step is refused.
        self.reports.hold("stepped-back")
        program = self.launch()
        line, = self.breach_or_lines(program, ["top-moved-back"], "refused to leave the page for ",
                                     1)
        self.assertIn("/brenikzarp/index.html?second:", line)
        self.reports.wait("stepped-back")
        self.reports.release("stepped-back")
        # The top document's own step is its to make. The engine has already
        # moved its place in the history for the refused step, so this one
        # may go a page further back, but never to the start page, which may
        # always be loaded again.
        name, found = self.reports.wait_first(
            ["own-stepped-back"],
            also=lambda: own_lines(program, "refused to leave the page for ")[1:])
        self.assertEqual(name, "own-stepped-back", f"refused: {found}")
        self.assertIn(found["search"], ("?first", "?second"))


class AnnounceOnceTest(FrameTest):
    config = {"mode": "announce-once"}

    def test_a_navigation_announced_and_not_made_lapses_with_its_document(self):
        program = self.launch()
        line, = self.breach_or_lines(program, ["unmade-arrived"], "refused to leave the page for ",
                                     1)
        self.assertIn("/brenikzarp/index.html?unmade:", line)
        self.reports.wait("sent-top")


class OtherHostTest(FrameTest):
    config = {"mode": "other-host"}

    def test_the_start_folders_path_on_another_origin_reaches_nothing(self):
        fakes = FakeCommands(self.home, {"xdg-open": RECORDER})
        self.launch(fakes.env())
        tries = self.reports.wait("other-host")
        self.assertEqual(tries["origin"], f"http://localhost:{self.start.port}")
        # Its calls and its download would have come before the start
        # page's own call.
        self.reports.wait("other-host-done")
        self.assertEqual(self.data_files(), [])
        self.assertEqual(fakes.runs("xdg-open"), [])
        self.assertEqual(tries["brenikzarp"], "undefined")


class PushedOutTest(FrameTest):
    config = {"mode": "pushed-out"}

    def test_a_document_whose_address_left_the_folder_gets_no_statement(self):
        self.launch()
        self.assertEqual(self.reports.wait("pushed-out"),
                         {"answers": ["success"], "download": "DocumentError"})
        self.assertEqual(self.data_files(), [])


if __name__ == "__main__":
    unittest.main()
