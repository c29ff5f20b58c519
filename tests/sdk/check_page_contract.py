"""docs/page-api.md against the program: every example call of its tables
runs through the headless host, and the page receives exactly the statements
the table lists, in its order; every stub the program installs is documented
and declared in web/sdk/brenikzarp.d.ts, and so is every callback."""

import io
import json
import os
import re
import sys
import unittest
import zipfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "conformance"))
import harness  # noqa: E402
from harness import call, data_sync, post, start_record  # noqa: E402
from test_desktop import FakeCommands, sh_quote  # noqa: E402

DOC = os.path.join(ROOT, "docs", "page-api.md")
DECLARATIONS = os.path.join(ROOT, "web", "sdk", "brenikzarp.d.ts")
DOC_HOME = "/home/ana"
ROW = re.compile(r"^\| `api\.(\w+)\((.*)\)` \| (.+?) \| (.+) \|$")
ASSIGNMENT = re.compile(r"^api\.data\.(\w+) ?= ?(['\"])(.*)\2;?$")

# What the desktop commands do in the situations the tables name.
CHOOSER = {
    "the user chooses /home/ana/Projects": "printf '%s\\n' " + "{home}/Projects; exit 0",
    "the user cancels": "exit 1",
}


def read(path: str) -> str:
    with open(path, encoding="utf-8") as f:
        return f.read()


def rows():
    """(method's script name, arguments, situation, statements) of each table row."""
    found = []
    for line in read(DOC).splitlines():
        match = ROW.match(line)
        if match:
            name, args, when, statements = match.groups()
            found.append((name, json.loads("[" + args + "]"), when,
                          [s.strip().strip("`") for s in statements.split("→")]))
    return found


def pack() -> bytes:
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as zf:
        zf.writestr("demo/Tool.bundle/readme.txt", "read me\n")
    return data.getvalue()


class PageContractTest(harness.SessionTest):
    def at_home(self, value):
        """A text of the examples, with the test's home in place of ana's."""
        if isinstance(value, str):
            return value.replace(DOC_HOME, self.home.home)
        return value

    def data_folder_as_in_the_examples(self):
        os.makedirs(os.path.join(self.home.data_folder, "downloads"))
        with open(self.home.path("notes.txt"), "w") as f:
            f.write("Hello")
        with open(self.home.path("pack.zip"), "wb") as f:
            f.write(pack())

    def test_every_example_gives_the_documented_statements(self):
        examples = rows()
        self.assertGreaterEqual(len(examples), 20)
        for name, args, when, expected in examples:
            with self.subTest(call=name, when=when):
                self.home = harness.Home()
                self.addCleanup(self.home.cleanup)
                self.data_folder_as_in_the_examples()
                fakes = FakeCommands(self.home.root)
                fakes.add("xdg-open", "exit 0")
                if name == "promptForFolder":
                    self.assertIn(when, CHOOSER, "a situation the test cannot set up")
                    fakes.add("zenity", CHOOSER[when].format(home=sh_quote(self.home.home)))
                method = name[0].upper() + name[1:]
                args = [self.at_home(a) for a in args]
                result = self.session(call(method, *args), env={"PATH": fakes.path})
                self.assertEqual(result.status, 0, result.stderr)

                record = start_record(self.home)
                statements = []
                for statement in expected:
                    if statement == "data sync":
                        statements.append(data_sync(record))
                        continue
                    statement = self.at_home(statement)
                    assignment = ASSIGNMENT.match(statement)
                    if assignment:
                        record[assignment.group(1)] = assignment.group(3)
                    statements.append(statement)
                self.assertEqual(result.evals_after_init(), statements)
                if when == "refused":
                    self.assertEqual(fakes.runs("xdg-open"), [])
                elif name in ("openBrowser", "openDataFolder"):
                    self.assertTrue(fakes.wait_for_run("xdg-open"))
                    self.assertEqual(fakes.runs("xdg-open"),
                                     [args or [self.home.data_folder]])

    def test_the_answer_to_init_is_as_documented(self):
        documented = re.search(r"```js\n(api\.data=.*)\n```", read(DOC)).group(1)
        result = self.session()
        stubs, sync, init = result.evals
        self.assertEqual(sync, self.at_home(documented))
        self.assertEqual(init, "init()")
        self.assertTrue(stubs.startswith("\nif (typeof api === 'undefined')"))

    def test_every_stub_and_callback_is_documented_and_declared(self):
        stubs = re.findall(r"\napi\.(\w+) = function\(([^)]*)\)", self.session().evals[0])
        self.assertEqual(len(stubs), 8)
        doc, declarations = read(DOC), read(DECLARATIONS)
        for name, args in stubs:
            with self.subTest(stub=name):
                count = len(args.split(",")) if args else 0
                heading = re.search(rf"^### `api\.{name}\(([^)]*)\)`$", doc, re.M)
                self.assertIsNotNone(heading, f"no section for api.{name}")
                documented = heading.group(1)
                self.assertEqual(len(documented.split(",")) if documented else 0, count)
                self.assertRegex(declarations, rf"\n    {name}\([^)]*\): void;")
                self.assertTrue(any(row[0] == name for row in rows()), f"no example of {name}")
        callbacks = r"(\w+(?:Start|OnSuccess|OnError))"
        in_doc = set(re.findall(rf"`api\.{callbacks}\(\);?`", doc))
        in_declarations = set(re.findall(rf"\n    {callbacks}\?\(\): void;", declarations))
        self.assertEqual(in_doc, in_declarations)
        self.assertEqual(len(in_doc), 16)


if __name__ == "__main__":
    unittest.main()
