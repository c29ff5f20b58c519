"""Checks web/sdk/brenikzarp.d.ts with the TypeScript compiler against the
scripts of real pages (the demonstration page, the test pages), and checks
that it catches a page's mistakes: each page's inline scripts are taken out
into a JavaScript file and compiled with checkJs and noEmit. Pages written in
strict TypeScript, as a classic script and as a module, are compiled and run
in headless Chromium with the stand-in, where they must reach init()."""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from e2e_harness import CHROMIUM, HeadlessChromium, PageServer, Reports  # noqa: E402

TSC = os.path.join(ROOT, "web", "node_modules", ".bin", "tsc")
SDK = os.path.join(ROOT, "web", "sdk")
DECLARATIONS = os.path.join(SDK, "brenikzarp.d.ts")
PROMISE_DECLARATIONS = os.path.join(SDK, "brenikzarp-promise.d.ts")
PAGES = [
    "web/demo/brenikzarp/index.html",
    "tests/e2e/faithful/brenikzarp/index.html",
    "tests/e2e/promise/brenikzarp/index.html",
]
SCRIPT = re.compile(r"<script>(.*?)</script>", re.S)


def page_script(page: str) -> str:
    with open(os.path.join(ROOT, page), encoding="utf-8") as f:
        return "\n".join(SCRIPT.findall(f.read()))


def compile_scripts(scripts: dict, options=None, folder=None) -> subprocess.CompletedProcess:
    """Compiles {name: source} with the declarations; gives tsc's outcome.
    Checks only, unless `options` asks for output."""
    folder = folder or tempfile.mkdtemp(prefix="bz-tsc-")
    for name, source in scripts.items():
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write(source)
    config = {
        "compilerOptions": {
            "allowJs": True, "checkJs": True, "noEmit": True, "target": "es2020",
            "lib": ["es2020", "dom"], "types": [], "strict": False, **(options or {}),
        },
        "files": [DECLARATIONS, PROMISE_DECLARATIONS, *scripts],
    }
    with open(os.path.join(folder, "tsconfig.json"), "w") as f:
        json.dump(config, f)
    return subprocess.run([TSC, "-p", folder], capture_output=True, text=True, timeout=300)


# The patterns page-api.md shows, in strict TypeScript. Each reports from its
# writeFile callback what init() saw; the stand-in answers the calls.
STRICT_PAGES = {
    # A classic script: `var` and `function` at its top level are the globals
    # the program's statements reach, strict mode or not.
    "classic": """
var api: BrenikZarp.Api = {
  writeFileOnSuccess() {
    void fetch("/report/classic", {method: "POST", body: JSON.stringify(seen)});
  },
};
const seen: string[] = [];
function init(): void {
  seen.push((function (this: unknown) { return this === undefined ? "strict" : "sloppy"; })());
  seen.push(api.data?.DataPath ?? "");
  api.writeFile?.("classic.txt", "hi");
}
invoke("init");
""",
    # A module: nothing of it is global unless put on `window`.
    "module": """
export {};
const seen: string[] = [];
const api: BrenikZarp.Api = (window.api = {
  writeFileOnSuccess() {
    void fetch("/report/module", {method: "POST", body: JSON.stringify(seen)});
  },
});
window.init = () => {
  seen.push((function (this: unknown) { return this === undefined ? "strict" : "sloppy"; })());
  seen.push(api.data?.DataPath ?? "");
  api.writeFile?.("module.txt", "hi");
};
invoke("init");
""",
}


@unittest.skipUnless(os.path.exists(TSC), "TypeScript is not installed (scripts/install-deps)")
class PageTypesTest(unittest.TestCase):
    def test_pages_check_clean(self):
        for page in PAGES:
            with self.subTest(page):
                out = compile_scripts({"page.js": page_script(page)})
                self.assertEqual(out.returncode, 0, out.stdout + out.stderr)

    def test_mistakes_are_caught(self):
        # (source, expected in tsc's message, whether `api` is the page's own
        # installed object first)
        cases = [
            ("api.writeFile('a.txt', 'hi', 'yes');", "boolean", True),
            ("api.writeFile('a.txt');", "Expected", True),
            ("api.readFile('a', 'b');", "Expected", True),
            ("api.writefile('a.txt', 'hi');", "writefile", True),
            ("api.openDataFolder('x');", "Expected", True),
            ("var s = api.data.Files;", "Files", True),
            ("api.render = function(r) { return r.DataPth; };", "DataPth", True),
            ("window.external.invoke(42);", "number", True),
            ("invoke(42);", "number", True),
            ("api.readFile('a').then;", "void", True),
            ("window.api.readfile('a');", "readfile", False),
            # Names the page does not have: in strict code or a module these
            # throw, and in the program `brenikzarpStandin` is never defined.
            ("api = {};", "Cannot find name 'api'", False),
            ("if (brenikzarpStandin) {}", "Cannot find name 'brenikzarpStandin'", False),
            ("brenikzarpPromise().unzipFile('a.zip', 'b');", "Expected", False),
            ("brenikzarpPromise().readFile('a').then(function(o) { o.data.Files; });", "Files",
             False),
        ]
        installed = "var api = /** @type {BrenikZarp.Installed} */ (window.api);\n"
        # One compile for all: each case is a file of its own, in a scope of its own.
        out = compile_scripts({
            f"case{k}.js": f"(function() {{\n{installed if own else ''}{source}\n}})();\n"
            for k, (source, _, own) in enumerate(cases)})
        for k, (source, expected, _) in enumerate(cases):
            with self.subTest(source):
                errors = [line for line in out.stdout.splitlines() if f"case{k}.js(" in line]
                self.assertTrue(errors, f"no error for: {source}\n{out.stdout}")
                self.assertIn(expected, "\n".join(errors))

    def test_the_documented_examples_compile_as_strict_typescript(self):
        with open(os.path.join(ROOT, "docs", "page-api.md"), encoding="utf-8") as f:
            doc = f.read()
        examples = [block for block in re.findall(r"```(?:ts|js)\n(.*?)```", doc, re.S)
                    if "brenikzarp." in block]
        self.assertGreaterEqual(len(examples), 2)
        for k, source in enumerate(examples):
            with self.subTest(source.splitlines()[0]):
                source = source.replace('/// <reference path="brenikzarp.d.ts" />', "")
                # Each example is a module of its own; the JavaScript ones name
                # what the page would have defined.
                head = "export {};\n"
                if "bar." in source and "const bar" not in source:
                    head += "declare const bar: HTMLProgressElement;\n"
                out = compile_scripts({f"example{k}.ts": head + source}, {"strict": True})
                self.assertEqual(out.returncode, 0, out.stdout + out.stderr)

    @unittest.skipUnless(CHROMIUM, "chromium is not installed")
    def test_strict_and_module_pages_reach_init_with_the_stand_in(self):
        folder = tempfile.mkdtemp(prefix="bz-strict-")
        out = compile_scripts({f"{name}.ts": source for name, source in STRICT_PAGES.items()},
                              {"strict": True, "noEmit": False, "module": "es2020",
                               "outDir": folder}, folder)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        for name in STRICT_PAGES:
            with open(os.path.join(folder, name + ".js"), encoding="utf-8") as f:
                self.assertIn('"use strict"' if name == "classic" else "export {}", f.read())
            with open(os.path.join(folder, name + ".html"), "w") as f:
                kind = ' type="module"' if name == "module" else ""
                f.write('<!doctype html><meta charset="utf-8">\n'
                        '<script src="/sdk/brenikzarp-standin.js"></script>\n'
                        f'<script{kind} src="{name}.js"></script>\n')
        reports = Reports()
        pages = PageServer(reports, 0, {}, folder, {"/sdk/": SDK})
        self.addCleanup(pages.close)
        for name in STRICT_PAGES:
            with self.subTest(name):
                browser = HeadlessChromium(folder, f"http://127.0.0.1:{pages.port}/{name}.html")
                try:
                    self.assertEqual(reports.wait(name),
                                     ["strict", "/home/user/.local/share/BrenikZarp/"])
                finally:
                    browser.close()


if __name__ == "__main__":
    sys.exit(unittest.main())
