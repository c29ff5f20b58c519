"""Large texts both ways in the real window: a download of 32 MB saved
through a data address, with small calls right behind it, and a read of a
32 MB text with every escape class and invalid UTF-8. The bytes on disk and
the page's FileData are what the headless host gives for the same calls, in
the order posted: once through the window's private scheme and its page
extension, once under a start page whose content policy forbids the scheme,
and with no page extension to load or one that does not load, when the relay
takes each value a piece at a time from the window's calls."""

import base64
import hashlib
import json
import os
import random
import re
import shutil
import tempfile
import unittest

from e2e_harness import START_PAGE, WindowTest
from harness import Home, run  # noqa: E402 (put on the path by e2e_harness)

HEADLESS = os.environ.get("BZ_HEADLESS", "")
MB = 1 << 20
SIZE = 32 * MB

# Every class the script literal escapes, text that needs none, and bytes
# that are not UTF-8 (a stray continuation, a cut-off sequence, an over-long
# form, an encoded surrogate), beside a genuine U+FFFD. U+0001 next to the
# digits and NUL that a piece handed without the page extension escapes NUL by.
PIECE = ("plain \\ back ' single \" double \n lf \r cr \u2028 ls \u2029 ps \0 nul "
         "\t tab <>& \ufffd \u00e9 \U0001F600 \x01 soh \x010 \x011 \x01\0\x01 ").encode() + \
    b"\x80 \xe2\x82 \xc0\x80 \xed\xa0\x80 \xff "


def big_text() -> bytes:
    return (PIECE * (SIZE // len(PIECE) + 1))[:SIZE]


LITERAL_ESCAPE = re.compile(r"\\(u2028|u2029|u0000|.)", re.S)
LITERAL_NAMED = {"n": "\n", "r": "\r", "u2028": "\u2028", "u2029": "\u2029", "u0000": "\0"}


def literal_value(statement: str, head: str, tail: str) -> str:
    """The text a script literal statement assigns."""
    assert statement.startswith(head) and statement.endswith(tail), statement[:80]
    body = statement[len(head):len(statement) - len(tail)]
    return LITERAL_ESCAPE.sub(lambda m: LITERAL_NAMED.get(m.group(1), m.group(1)), body)


class LargeTexts(WindowTest):
    """The page, the files and the checks; the roads are the subclasses'."""
    config = {"mode": "large", "download": "/large/download.bin"}
    headers = {}
    # A sandboxed page is told no more of an error in a script the window
    # runs than "Script error.".
    sandboxed = False

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="bz-large-")
        # Random bytes, as a download is; seeded, so a failure can be run again.
        cls.download = random.Random(23).randbytes(SIZE)
        with open(os.path.join(cls.folder, "download.bin"), "wb") as f:
            f.write(cls.download)
        cls.mounts = {"/large/": cls.folder}
        cls.text = big_text()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def headless(self, *calls) -> list:
        """The statements the headless host gives for `calls`, after init, in
        a home of its own holding big.txt."""
        home = Home()
        self.addCleanup(home.cleanup)
        os.makedirs(home.data_folder)
        with open(home.path("big.txt"), "wb") as f:
            f.write(self.text)
        lines = [json.dumps("init")] + [json.dumps(json.dumps(
            {"scope": "api", "method": method, "params": list(params)})) for method, *params in calls]
        self.headless_home = home
        return run(home, lines).evals_after_init()

    def run_page(self):
        if not HEADLESS:
            self.skipTest("BZ_HEADLESS is not set")
        os.makedirs(self.home.data_folder)
        with open(self.home.path("big.txt"), "wb") as f:
            f.write(self.text)
        self.start_program()
        result = self.reports.wait("large", deadline=240)
        error = self.reports.get("error")
        self.assertIsNone(error)
        return result

    def start_program(self):
        self.launch()

    def check(self, result):
        # The download reached the disk whole, as the headless host writes it
        # from the same data address.
        address = "data:application/octet-stream;base64," + base64.b64encode(self.download).decode()
        evals = self.headless(("WriteFile", "big.bin", address, True), ("ReadFile", "big.txt"))
        with open(self.headless_home.path("big.bin"), "rb") as f:
            self.assertEqual(f.read(), self.download)
        with open(self.home.path("big.bin"), "rb") as f:
            self.assertEqual(hashlib.sha256(f.read()).hexdigest(),
                             hashlib.sha256(self.download).hexdigest())
        # Taken in the order posted: the listing after the large call sees its
        # file, and the small write after it has not run yet.
        self.assertEqual([seen["event"] for seen in result["writeEvents"]],
                         ["writeFileStart", "writeFileOnSuccess", "render",
                          "readDirectoryOnSuccess", "render",
                          "writeFileStart", "writeFileOnSuccess", "render"])
        self.assertEqual(result["writeEvents"][3]["fileList"], "big.bin,big.txt")
        with open(self.home.path("after.txt"), "rb") as f:
            self.assertEqual(f.read(), b"small")

        # FileData is the text the headless host's assignment gives, in the
        # callback and in render's own copy.
        assignment = next(e for e in evals if e.startswith("api.data.FileData = '"))
        expected = hashlib.sha256(
            literal_value(assignment, "api.data.FileData = '", "';").encode()).hexdigest()
        self.assertEqual(result["readEvents"], ["readFileStart", "readFileOnSuccess", "render",
                                                 "readDirectoryOnSuccess", "render"])
        # What threw was reported to the page as uncaught, and the statements
        # after it still ran; what the page redefined changed nothing, and
        # nothing new appeared on its window.
        thrown = ["from the callback", "from render", "from render"]
        if self.sandboxed:
            thrown = ["Script error."] * 3
        self.assertEqual([next((t for t in thrown if t in message), message)
                          for message in result["thrown"]], thrown)
        self.assertEqual(result["newGlobals"], [])
        self.assertEqual(result["readDigest"], expected)
        self.assertEqual(result["renderDigest"], expected)
        self.assertTrue(result["renderDistinct"])
        # The relay's requests are its own: the page sees neither a resource
        # nor a violation of its policy.
        self.assertEqual(result["resources"], [])
        self.assertEqual(result["blocked"], [])
        # The large values came as values, not as their statements.
        self.assertGreater(result["valueEvents"], 0)


class LargeTextsTest(LargeTexts):
    def test_large_texts_through_the_private_scheme(self):
        self.check(self.run_page())


class LargeTextsUnderStrictPolicyTest(LargeTexts):
    # A sandboxed document's origin is opaque, so its requests name none,
    # and the private scheme refuses them; what it fetches itself is then
    # cross-origin. Nor may any script of the page's evaluate a text.
    headers = {START_PAGE: {"Content-Security-Policy":
                            "sandbox allow-scripts; script-src 'self' 'unsafe-inline'"},
               "/config.json": {"Access-Control-Allow-Origin": "*"},
               "/large/download.bin": {"Access-Control-Allow-Origin": "*"}}
    sandboxed = True

    def test_large_texts_fall_back_to_script_messages(self):
        result = self.run_page()
        self.check(result)


class LargeTextsWithoutPageExtensionTest(LargeTexts):
    # The page extension's folder emptied for the program alone, as a broken
    # installation would leave it: the page's process loads nothing, and the
    # relay takes each value a piece at a time instead.
    def start_program(self):
        self.program = self.launch_with_mounts('mount -t tmpfs none "$BZ_PAGE_EXTENSION_DIR"',
                                               "empty the page extension's folder")

    def test_large_texts_without_the_page_extension(self):
        self.check(self.run_page())
        folder = os.environ["BZ_PAGE_EXTENSION_DIR"]
        said = [line for line in self.program.own_stderr().splitlines()
                if "page extension" in line]
        self.assertEqual(len(said), 1, said)
        self.assertIn(f"the page extension is missing from {folder}", said[0])


class LargeTextsWithBrokenPageExtensionTest(LargeTexts):
    # A page extension the engine cannot load: the window hears nothing from
    # it, says so once and hands the relay each value in pieces from then on.
    def start_program(self):
        self.program = self.launch_with_mounts(
            'mount -t tmpfs none "$BZ_PAGE_EXTENSION_DIR" && '
            'echo broken > "$BZ_PAGE_EXTENSION_DIR/brenikzarp-page-extension.so"',
            "break the page extension")

    def test_large_texts_with_a_page_extension_that_does_not_load(self):
        self.check(self.run_page())
        said = [line for line in self.program.own_stderr().splitlines()
                if "page extension" in line]
        self.assertEqual(len(said), 1, said)
        self.assertIn("does not answer", said[0])


if __name__ == "__main__":
    unittest.main()
