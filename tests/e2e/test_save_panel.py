"""The save panel for a download opens in the user's Downloads folder, or in
the home folder when there is none, wherever the program was started from."""

import os
import time
import unittest

from e2e_harness import DEADLINE, WindowTest

EMPTY_ZIP = b"PK\x05\x06" + bytes(18)


class SavePanelFolderTest(WindowTest):
    config = {"mode": "download"}

    def test_save_panel_opens_in_downloads_or_home(self):
        # The program runs in another folder than either (the harness starts it in home.root).
        config_home = os.path.join(self.home.root, "xdg_config_home")
        downloads = os.path.join(self.home.home, "Fetched")
        cases = (
            ("a Downloads folder named in user-dirs.dirs", 'XDG_DOWNLOAD_DIR="$HOME/Fetched"\n',
             downloads),
            ("none named", None, self.home.home),
        )
        for name, user_dirs, folder in cases:
            with self.subTest(name):
                os.makedirs(config_home, exist_ok=True)
                os.makedirs(downloads, exist_ok=True)
                path = os.path.join(config_home, "user-dirs.dirs")
                if user_dirs is None:
                    os.remove(path)
                else:
                    with open(path, "w") as f:
                        f.write(user_dirs)
                self.reports.clear()
                program = self.launch()
                main = self.window_id()
                self.reports.wait("panel-save")
                panel = self.other_window(main)
                # The suggested name, confirmed as it stands.
                self.display.run("xdotool", "windowfocus", "--sync", panel, "key", "Return")
                saved = os.path.join(folder, "empty.zip")
                end = time.monotonic() + DEADLINE
                while not (os.path.exists(saved) and os.path.getsize(saved) == len(EMPTY_ZIP)):
                    self.assertLess(time.monotonic(), end, f"nothing saved at {saved}")
                    time.sleep(0.1)
                with open(saved, "rb") as f:
                    self.assertEqual(f.read(), EMPTY_ZIP)
                self.assertFalse(os.path.exists(os.path.join(self.home.root, "empty.zip")))
                program.close()


if __name__ == "__main__":
    unittest.main()
