"""The folder chooser in the real window: GTK's own dialog where no desktop
portal runs, driven here by the keyboard as a user would; and the desktop
portal where one runs on the session bus, here a stand-in of the test's own."""

import os
import unittest

from e2e_harness import WindowTest, await_gone

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "chooser_pages")
TITLE = "Choose folder"


class ChooserTest(WindowTest):
    pages = PAGES

    def prompt(self, number: int):
        result = self.reports.wait(f"prompt{number}")
        return result["events"], result["atCallback"], result["atSync"]

    def chosen(self, path: str):
        return ["promptForFolderOnSuccess", "render"], path, path


class GtkDialogTest(ChooserTest):
    config = {"prompts": 5}

    def dialog(self) -> str:
        return self.window_id(TITLE)

    def keys(self, window: str, *command):
        self.display.run("xdotool", "windowfocus", "--sync", window, *command)

    def answer(self, *commands):
        """Waits for the chooser's dialog, gives it the xdotool `commands` one
        after another, and waits until it has gone."""
        dialog = self.dialog()
        self.keys(dialog, *commands[0])
        for command in commands[1:]:
            self.display.run("xdotool", *command)
        await_gone(lambda: dialog not in self.visible_windows(), 30.0, "closing of the chooser")

    def test_choosing_by_keyboard(self):
        folder = os.path.join(self.home.root, "picked folder")
        os.mkdir(folder)
        self.launch()
        # It opens on the home folder, whose choice the accept key takes at once.
        self.answer(("key", "Return"))
        self.assertEqual(self.prompt(0), self.chosen(self.home.home))
        # A path typed opens the location field; Enter takes that folder.
        self.answer(("type", "--delay", "30", folder), ("key", "Return"))
        self.assertEqual(self.prompt(1), self.chosen(folder))
        # Cancelled: the error callback, and the folder chosen before stays.
        self.answer(("key", "Escape"))
        self.assertEqual(self.prompt(2), (["promptForFolderOnError", "render"], folder, folder))
        # It opens on the folder chosen last.
        self.answer(("key", "Return"))
        self.assertEqual(self.prompt(3), self.chosen(folder))
        # The top of the disk.
        self.answer(("type", "--delay", "30", "/"), ("key", "Return"))
        self.assertEqual(self.prompt(4), self.chosen("/"))

    def test_a_session_bus_without_a_portal_gives_the_dialog(self):
        bus = self.portal_bus([], portal=False)
        self.launch(bus.env(), session_bus=True)
        self.answer(("key", "Return"))
        self.assertEqual(self.prompt(0), self.chosen(self.home.home))

    def test_closing_the_window_while_the_dialog_is_open_ends_the_program(self):
        program = self.launch()
        window = self.window_id()
        self.dialog()
        self.keys(window, "key", "ctrl+q")
        await_gone(lambda: not self.visible_windows(), 30.0, "closing of the windows")
        self.assertEqual(program.wait_exit(), 0)
        self.assertIsNone(self.reports.get("prompt0"))


class PortalTest(ChooserTest):
    config = {"prompts": 3}

    def test_the_chooser_asks_the_portal_for_the_window_and_takes_its_answer(self):
        folder = os.path.join(self.home.root, 'Chosen \\ "folder"')
        os.mkdir(folder)
        bus = self.portal_bus([{"path": folder}, {"cancel": True}, {"path": "/"}])
        self.program = self.launch(bus.env(), session_bus=True)
        self.assertEqual(self.prompt(0), self.chosen(folder))
        self.assertEqual(self.prompt(1), (["promptForFolderOnError", "render"], folder, folder))
        self.assertEqual(self.prompt(2), self.chosen("/"))

        parent = self.chooser_parent()
        requests = bus.requests()
        self.assertEqual(len(requests), 3)
        for request, start in zip(requests, [self.home.home, folder, folder]):
            self.assertEqual(request["method"], "OpenFile")
            self.assertEqual(request["parent_window"], parent)
            self.assertEqual(request["title"], TITLE)
            self.assertEqual(request["options"]["directory"], True)
            self.assertEqual(request["options"]["modal"], True)
            self.assertEqual(request["options"]["current_folder"], start)


if __name__ == "__main__":
    unittest.main()
