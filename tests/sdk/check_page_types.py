"""Checks web/sdk/brenikzarp.d.ts with the TypeScript compiler against the
scripts of real pages (the demonstration page, the test pages), and checks
that it catches a page's mistakes: each page's inline scripts are taken out
into a JavaScript file and compiled with checkJs and noEmit."""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
TSC = os.path.join(ROOT, "web", "node_modules", ".bin", "tsc")
DECLARATIONS = os.path.join(ROOT, "web", "sdk", "brenikzarp.d.ts")
PAGES = [
    "web/demo/brenikzarp/index.html",
    "tests/e2e/faithful/brenikzarp/index.html",
]
SCRIPT = re.compile(r"<script>(.*?)</script>", re.S)


def page_script(page: str) -> str:
    with open(os.path.join(ROOT, page), encoding="utf-8") as f:
        return "\n".join(SCRIPT.findall(f.read()))


def compile_scripts(scripts: dict) -> subprocess.CompletedProcess:
    """Compiles {name: source} with the declarations; gives tsc's outcome."""
    folder = tempfile.mkdtemp(prefix="bz-tsc-")
    for name, source in scripts.items():
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write(source)
    config = {
        "compilerOptions": {
            "allowJs": True, "checkJs": True, "noEmit": True, "target": "es2020",
            "lib": ["es2020", "dom"], "types": [], "strict": False,
        },
        "files": [DECLARATIONS, *scripts],
    }
    with open(os.path.join(folder, "tsconfig.json"), "w") as f:
        json.dump(config, f)
    return subprocess.run([TSC, "-p", folder], capture_output=True, text=True, timeout=300)


@unittest.skipUnless(os.path.exists(TSC), "TypeScript is not installed (scripts/install-deps)")
class PageTypesTest(unittest.TestCase):
    def test_pages_check_clean(self):
        for page in PAGES:
            with self.subTest(page):
                out = compile_scripts({"page.js": page_script(page)})
                self.assertEqual(out.returncode, 0, out.stdout + out.stderr)

    def test_mistakes_are_caught(self):
        cases = [
            ("api.writeFile('a.txt', 'hi', 'yes');", "boolean"),
            ("api.writeFile('a.txt');", "Expected"),
            ("api.readFile('a', 'b');", "Expected"),
            ("api.writefile('a.txt', 'hi');", "writefile"),
            ("api.openDataFolder('x');", "Expected"),
            ("var s = api.data.Files;", "Files"),
            ("api.render = function(r) { return r.DataPth; };", "DataPth"),
            ("window.external.invoke(42);", "number"),
            ("api.readFile('a').then;", "void"),
        ]
        # One compile for all: each case is a file of its own, in a scope of its own.
        out = compile_scripts({f"case{k}.js": f"(function() {{\n{source}\n}})();\n"
                               for k, (source, _) in enumerate(cases)})
        for k, (source, expected) in enumerate(cases):
            with self.subTest(source):
                errors = [line for line in out.stdout.splitlines() if f"case{k}.js(" in line]
                self.assertTrue(errors, f"no error for: {source}\n{out.stdout}")
                self.assertIn(expected, "\n".join(errors))

if __name__ == "__main__":
    sys.exit(unittest.main())
