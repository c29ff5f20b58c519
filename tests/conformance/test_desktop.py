"""The desktop hand-offs through the headless host: opening the data folder,
opening an address and choosing a folder, with fake system commands.

The fakes are small shell scripts in a folder that is all of PATH for the
session, so no real file manager, browser or chooser starts. Each run of a
fake records its arguments, marks that it ran, then answers as told.
"""

import os
import re
import time
import unittest

import harness
from harness import call, data_sync, start_record

LOG_LINE = re.compile(r"^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} .+$")
CHOOSER_ARGUMENTS = ["--file-selection", "--directory", "--title=Choose folder"]


def sh_quote(text: str) -> str:
    return "'" + text.replace("'", "'\\''") + "'"


class FakeCommands:
    """A folder of fake commands; `path` is the PATH value that holds them."""

    def __init__(self, root: str):
        self.path = os.path.join(root, "fake-bin")
        os.makedirs(self.path)

    def add(self, name: str, *answers: str):
        """The fake `name`: run k does answers[k - 1] (the last one repeats)."""
        record = os.path.join(self.path, name)
        with open(record + ".count", "w") as f:
            f.write("0\n")
        cases = "".join(f"  {k + 1}) {answer} ;;\n" for k, answer in enumerate(answers[:-1]))
        script = (
            "#!/bin/sh\n"
            f"read n < {sh_quote(record + '.count')}\n"
            "n=$((n + 1))\n"
            f"echo $n > {sh_quote(record + '.count')}\n"
            f"printf '%s\\0' \"$@\" > {sh_quote(record)}.args.$n\n"
            f": > {sh_quote(record)}.ran.$n\n"
            f"case $n in\n{cases}  *) {answers[-1]} ;;\nesac\n"
        )
        with open(os.path.join(self.path, name), "w") as f:
            f.write(script)
        os.chmod(os.path.join(self.path, name), 0o755)

    def runs(self, name: str):
        """The arguments of every run of `name` so far, in order."""
        runs = []
        while os.path.exists(os.path.join(self.path, f"{name}.ran.{len(runs) + 1}")):
            with open(os.path.join(self.path, f"{name}.args.{len(runs) + 1}"), "rb") as f:
                runs.append([a.decode("utf-8") for a in f.read().split(b"\0")[:-1]])
        return runs

    def wait_for_run(self, name: str, timeout: float = 20.0) -> bool:
        """Waits, for a bounded time, until `name` has run once; for a command
        that the program does not wait for."""
        marker = os.path.join(self.path, f"{name}.ran.1")
        deadline = time.monotonic() + timeout
        while not os.path.exists(marker):
            if time.monotonic() > deadline:
                return False
            time.sleep(0.01)
        return True


def assignment(path: str) -> str:
    literal = path.replace("\\", "\\\\").replace('"', '\\"')
    return f'api.data.ChosenFolder="{literal}"'


class DesktopTest(harness.SessionTest):
    def setUp(self):
        super().setUp()
        self.fakes = FakeCommands(self.home.root)

    def session(self, *lines, **kwargs):
        return super().session(*lines, env={"PATH": self.fakes.path}, **kwargs)

    def test_open_data_folder_runs_the_open_command_on_it_and_says_nothing(self):
        for case, answer in enumerate(("exit 0", "exit 1", "kill -KILL $$", None)):
            with self.subTest(answer=answer):
                self.fakes = FakeCommands(os.path.join(self.home.root, f"case-{case}"))
                if answer is not None:
                    self.fakes.add("xdg-open", answer)
                result = self.session(call("OpenDataFolder"))
                self.assertEqual(result.status, 0)
                self.assertEqual(result.evals_after_init(), [data_sync(start_record(self.home))])
                if answer is not None:
                    # Waited for: the run is over when the session is.
                    self.assertEqual(self.fakes.runs("xdg-open"), [[self.home.data_folder]])

    def test_open_data_folder_opens_nothing_once_the_data_folder_is_gone(self):
        # The file manager's stand-in removes the folder it was shown.
        self.fakes.add("xdg-open", '/bin/rmdir "$1"')
        result = self.session(call("OpenDataFolder"), call("OpenDataFolder"))
        self.assertEqual(result.status, 0)
        self.assertEqual(result.evals_after_init(), [data_sync(start_record(self.home))] * 2)
        self.assertEqual(self.fakes.runs("xdg-open"), [[self.home.data_folder]])
        self.assertFalse(os.path.exists(self.home.data_folder))

    def test_open_data_folder_opens_nothing_when_the_data_folder_cannot_be_looked_up(self):
        home = harness.Home(home_suffix="/a-file")
        self.addCleanup(home.cleanup)
        open(os.path.join(home.home, "a-file"), "w").close()
        self.fakes.add("xdg-open", "exit 0")
        result = harness.run(home, ['"init"', call("OpenDataFolder")], env={"PATH": self.fakes.path})
        self.assertEqual(result.status, 0)
        record = dict(start_record(home), DataPath=home.home + "/a-file" + harness.APP_PATH)
        self.assertEqual(result.evals_after_init(), [data_sync(record)])
        self.assertEqual(self.fakes.runs("xdg-open"), [])

    def test_open_browser_starts_the_open_command_with_the_address_as_it_is(self):
        for case, address in enumerate(('https://example.com/a b?c="d"&e=f#\\g',
                                        "mailto:someone@example.com")):
            with self.subTest(address=address):
                self.fakes = FakeCommands(os.path.join(self.home.root, f"case-{case}"))
                # The session ends while the command still runs; it waits
                # for nothing of the program's.
                self.fakes.add("xdg-open", "exit 1")
                result = self.session(call("OpenBrowser", address))
                self.assertEqual(result.status, 0)
                self.assertEqual(result.evals_after_init(), [data_sync(start_record(self.home))])
                self.assertTrue(self.fakes.wait_for_run("xdg-open"))
                self.assertEqual(self.fakes.runs("xdg-open"), [[address]])

    def test_open_browser_refuses_what_a_browser_would_not_open(self):
        self.fakes.add("xdg-open", "exit 0")
        for address in ("", "--manual", "file:///etc/passwd", self.home.path("run.desktop"),
                        "example.com"):
            with self.subTest(address=address):
                result = self.session(call("OpenBrowser", address))
                self.assertEqual(result.status, 0)
                # The page's statements are those of any launch: the data sync alone.
                self.assertEqual(result.evals_after_init(), [data_sync(start_record(self.home))])
                lines = result.stderr.splitlines()
                self.assertEqual(len(lines), 1, result.stderr)
                self.assertRegex(lines[0], LOG_LINE)
        self.assertEqual(self.fakes.runs("xdg-open"), [])

    def test_commands_get_the_environment_the_program_was_started_with(self):
        # Without TZ the program pins the zone for itself; the command must
        # not keep that for good.
        saved = os.environ.pop("TZ", None)
        if saved is not None:
            self.addCleanup(os.environ.__setitem__, "TZ", saved)
        seen = os.path.join(self.home.root, "tz")
        self.fakes.add("xdg-open", f"printf '%s' \"${{TZ-unset}}\" > {sh_quote(seen + '.part')}"
                                   f" && /bin/mv {sh_quote(seen + '.part')} {sh_quote(seen)}")
        result = self.session(call("OpenBrowser", "https://example.com/"))
        self.assertEqual(result.status, 0)
        deadline = time.monotonic() + 20
        while not os.path.exists(seen):
            self.assertLess(time.monotonic(), deadline, "the open command did not run")
            time.sleep(0.01)
        with open(seen) as f:
            self.assertEqual(f.read(), "unset")

    def test_open_browser_without_an_open_command_ends_the_program_with_status_1(self):
        # A chooser is there, to show that nothing after the failed call runs.
        self.fakes.add("zenity", "printf '/tmp\\n'")
        result = self.session(call("OpenBrowser", "https://example.com/"),
                              call("PromptForFolder"))
        self.assertEqual(result.status, 1)
        self.assertEqual(result.evals_after_init(), [])
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertRegex(lines[0], LOG_LINE)
        self.assertIn("xdg-open", lines[0])
        self.assertEqual(self.fakes.runs("zenity"), [])

    def test_prompt_for_folder_hands_the_chosen_path_to_the_page(self):
        chosen = '/tmp/a\\b"c d'
        self.fakes.add(
            "zenity",
            f"printf '%s\\n' {sh_quote(chosen + '/')}",  # with a closing "/"
            "exit 1",  # cancelled
            "exit 0",  # printed nothing
            "printf 'relative/x\\n'",
            "printf '/\\n'",  # the root folder
        )
        result = self.session(*[call("PromptForFolder")] * 5)
        self.assertEqual(result.status, 0)
        first = dict(start_record(self.home), ChosenFolder=chosen)
        root = dict(start_record(self.home), ChosenFolder="/")
        self.assertEqual(result.evals_after_init(), [
            assignment(chosen), "api.promptForFolderOnSuccess()", data_sync(first),
            "api.promptForFolderOnError()", data_sync(first),
            "api.promptForFolderOnError()", data_sync(first),
            "api.promptForFolderOnError()", data_sync(first),
            assignment("/"), "api.promptForFolderOnSuccess()", data_sync(root),
        ])
        self.assertEqual(self.fakes.runs("zenity"), [CHOOSER_ARGUMENTS] * 5)

    def test_prompt_for_folder_fails_without_a_chooser(self):
        result = self.session(call("PromptForFolder"))
        self.assertEqual(result.status, 0)
        self.assertEqual(result.evals_after_init(),
                         ["api.promptForFolderOnError()", data_sync(start_record(self.home))])


if __name__ == "__main__":
    unittest.main()
