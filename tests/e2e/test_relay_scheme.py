"""Only the relay reaches the bridge through the window's private scheme: the
start page's own script, frames of its own origin and of another, and a
document of another origin in the window each request it without the relay's
key or with a guessed one, and nothing runs: no file, no open command, no
statement."""

import os
import unittest

from e2e_harness import RECORDER, FakeCommands, WindowTest

REQUESTS = 16  # four keys, three texts and a value each


class SchemeAttemptsTest(WindowTest):
    config = {"mode": "scheme-attempts"}

    def test_nothing_but_the_relay_reaches_the_bridge_through_the_scheme(self):
        os.makedirs(self.home.data_folder)
        fakes = FakeCommands(self.home, {"xdg-open": RECORDER})
        self.launch(fakes.env())
        result = self.reports.wait("scheme-attempts")
        away = self.reports.wait("scheme-away")
        tried = {"page": result["page"], "away": away["outcomes"], **result["frames"]}
        self.assertEqual(len(tried), 4, tried.keys())
        for where, outcomes in tried.items():
            self.assertEqual(len(outcomes), REQUESTS, where)
            self.assertEqual(set(outcomes.values()), {"TypeError"}, where)
        # The page's own call is the only one answered; no "init" got through.
        self.assertEqual(result["renders"], 1)
        self.assertEqual(result["inits"], 0)
        self.assertEqual(away["reached"], [])
        self.assertEqual(os.listdir(self.home.data_folder), [])
        self.assertEqual(fakes.runs("xdg-open"), [])


if __name__ == "__main__":
    unittest.main()
