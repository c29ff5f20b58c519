"""A page that reloads all day posts "init" many times in one process."""

import json
import subprocess
import unittest

import harness
from harness import Home, call, data_sync, start_record

INITS = 100_000
STUB_SCRIPT_SIZE = 1105
QUIET_CALL = call("WriteFile", "", "x", False)  # sends no statement of its own


class ManyInits(unittest.TestCase):
    def setUp(self):
        if not harness.HEADLESS:
            self.skipTest("BZ_HEADLESS is not set")
        self.home = Home()
        self.addCleanup(self.home.cleanup)

    def test_a_call_and_a_passed_on_text_after_a_hundred_thousand_inits(self):
        # The output runs to some 150 MB, so it is counted as it streams by
        # rather than kept: the exchanges are checked by their shape, the end
        # of the session by its exact lines.
        data = b'"init"\n' * INITS + (QUIET_CALL + '\n"init"\n').encode()
        proc = subprocess.Popen([harness.HEADLESS], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=self.home.env(), cwd=self.home.root)
        self.addCleanup(proc.kill)
        stdout, stderr = proc.communicate(data, timeout=240)
        self.assertEqual(proc.returncode, 0, stderr.decode(errors="replace")[-2000:])
        self.assertEqual(stderr, b"")
        lines = stdout.split(b"\n")
        self.assertEqual(lines.pop(), b"")
        evals = lines[2:]
        self.assertEqual(len(evals), 3 * INITS + 1 + 3)
        stubs, sync, init = evals[0:3]
        self.assertEqual(len(json.loads(stubs)["eval"].encode()), STUB_SCRIPT_SIZE)
        self.assertEqual(json.loads(sync), {"eval": data_sync(start_record(self.home))})
        self.assertEqual(json.loads(init), {"eval": "init()"})
        self.assertEqual(evals.count(stubs), INITS + 1)
        self.assertEqual(evals.count(sync), INITS + 2)
        self.assertEqual(evals.count(init), INITS + 1)
        self.assertEqual(evals[-4:], [sync, stubs, sync, init])


if __name__ == "__main__":
    unittest.main()
