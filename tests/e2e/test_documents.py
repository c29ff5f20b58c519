"""Statements reach only the document whose texts they answer: once the page
has gone to another document, whether of another origin or by a reload,
nothing issued for the texts of the one before reaches it, however far
behind the engine's address is, and the new document gets only its own
exchange from its "init" on."""

import os
import unittest

from e2e_harness import RECORDER, FakeCommands, WindowTest, await_path, sample_archive

ROUNDS = 30
READS = 400

# The open command of the reload test: it holds the operations back until
# the new document has come (a file the test creates), bounded in case the
# operations share the window's thread.
GATED_OPEN = RECORDER + """i=0
while [ ! -e "$BZ_RECORDS/go" ] && [ "$i" -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
"""


class RoundsTest(WindowTest):
    config = {"mode": "rounds", "reads": READS}

    def test_reads_under_way_never_reach_a_document_of_another_origin(self):
        os.makedirs(self.home.data_folder)
        with open(self.home.path("small.txt"), "w") as f:
            f.write("only for the start page\n")
        fakes = FakeCommands(self.home, {"xdg-open": RECORDER})
        for round_ in range(ROUNDS):
            self.reports.hold(f"round-{round_}-waiting")
        self.launch(fakes.env())
        leaks = {}
        for round_ in range(ROUNDS):
            # The round's OpenDataFolder ran: every read before it is answered.
            await_path(lambda: len(fakes.runs("xdg-open")) > round_, deadline=90,
                       what=f"open command of round {round_}")
            self.reports.release(f"round-{round_}-waiting")
            received = self.reports.wait(f"round-{round_}")
            if received:
                leaks[round_] = received
        self.assertEqual(leaks, {})


class ReloadTest(WindowTest):
    config = {"mode": "reload-unpack"}

    def test_a_reload_during_an_unpack_sees_only_its_own_exchange(self):
        os.makedirs(self.home.data_folder)
        with open(self.home.path("sample.zip"), "wb") as f:
            f.write(sample_archive())
        fakes = FakeCommands(self.home, {"xdg-open": GATED_OPEN})
        self.launch(fakes.env())
        self.reports.wait("reloaded")
        with open(os.path.join(fakes.records, "go"), "w"):
            pass
        seen = self.reports.wait("reload-seen")
        self.assertEqual(seen["atInit"], ["render", "init"])
        self.assertEqual(seen["all"], ["render", "init", "readDirectoryOnSuccess", "render"])
        # The unpack itself ran; only its statements were kept from the new document.
        self.assertGreater(len(os.listdir(self.home.data_folder)), 1)
        self.assertEqual(fakes.runs("xdg-open"), [[self.home.data_folder]])


if __name__ == "__main__":
    unittest.main()
