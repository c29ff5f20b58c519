#!/usr/bin/env python3
"""How quickly the window answers a window manager while long operations run.

Usage: bench/responsive_bench.py BUILD_DIR [WORK_FOLDER [CASE...]]
(after `cmake --build BUILD_DIR --target benchmarks`; needs Xvfb, xdotool and
Debian's python3 with python3-xlib)

For each case the program starts under Xvfb on a page that runs one call once
the window is up; tests/e2e/wm_ping.py pings the window with _NET_WM_PING every
20 ms while the call runs and reports the worst and the median reply. The floor
is the same figures with the page idle for as long (the "idle" row); each row
gives its worst reply and the ratio of its worst to the idle worst. Cases:
the folder chooser open for 10 s (a stand-in desktop portal keeps it open, then
answers), unpacking the 20,000-file archive of make_bundle_archive.py and an archive of
one 1 GB entry, WriteFile of a 64 MB data address, ReadFile of a 64 MB file,
MoveFile replacing a folder of 20,000 files, ReadDirectory of 100,000 entries.
CASE words pick the cases whose names contain one of them (the idle floor
always runs). The 64 MB file read is text: every byte of it reaches the page
three times as a script literal or JSON, and bytes that are not UTF-8 grow
sixfold there, which measures the engine's parser rather than the window.

Where taking the posted text and evaluating the statements costs the engine
itself about as much as the bound (WriteFile 64 MB, ReadFile 64 MB,
ReadDirectory 100,000), the case runs a second time in a bare WebKitGTK window
(bare_webkit_window.cpp) on the same page with the same pinger: the headless
host carries out the same call first, and the bare window answers the page's
text with the statements the host wrote, so it does nothing but the engine's
part. Those cases run BZ_RESPONSIVE_ROUNDS times (default 5), the program and
the bare window in turn, and end with the median of the program's worst replies
over the median of the bare window's.
"""

import base64
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.join(HERE, "..", "tests", "e2e")
sys.path.insert(0, E2E)
from e2e_harness import Display, Home, PageServer, PortalBus, Reports  # noqa: E402
from pinged_window import PingedWindow, program_env  # noqa: E402

PAGES = os.path.join(E2E, "responsive_pages")
MB = 1 << 20
# Marks a case that the bare window plays too.
PEER = True

# The desktop portal's chooser, a stand-in on a bus of the bench's own,
# stays open 10 s, then answers.
CHOOSER_ANSWER = {"path": "/tmp", "seconds": 10}


def call(method, *params, **extra):
    return {"method": method, "params": list(params), **extra}


def data_address(size):
    """The data address that the page's dataAddress() builds."""
    block = base64.b64encode(bytes(i % 251 for i in range(3 * 1024))).decode("ascii")
    parts = -(-size // (3 * 1024))
    return "data:application/octet-stream;base64," + block * parts


def posted_text(step):
    """The text that the page posts for one step."""
    params = step["params"]
    if step.get("dataAddressBytes"):
        params = [params[0], data_address(step["dataAddressBytes"]), True]
    return json.dumps({"scope": "api", "method": step["method"], "params": params},
                      separators=(",", ":"))


def write_statements(headless, setup, steps, path):
    """Carries out the steps in the headless host and keeps the statements that
    answer them (those after the init exchange), NUL-separated, in `path`."""
    home = Home()
    try:
        data = home.data_folder
        os.makedirs(data)
        if setup:
            setup(data)
        steps = json.loads(json.dumps(steps).replace("{data}", data))
        lines = [json.dumps("init")] + [json.dumps(posted_text(step)) for step in steps]
        proc = subprocess.run([headless], input="".join(line + "\n" for line in lines).encode(),
                              env=home.env(), cwd=home.root, capture_output=True, timeout=900)
        evals = [json.loads(line)["eval"] for line in proc.stdout.decode().splitlines()
                 if line.startswith('{"eval"')]
        evals = evals[evals.index("init()") + 1:]
        if proc.returncode != 0 or any("\0" in statement for statement in evals):
            raise RuntimeError(f"headless host: status {proc.returncode}, {len(evals)} statements")
    finally:
        home.cleanup()
    with open(path, "wb") as f:
        f.write(b"\0".join(statement.encode("utf-8") for statement in evals))


def make_archives(work):
    small = os.path.join(work, "small.zip")
    if not os.path.exists(small):
        subprocess.run([sys.executable, os.path.join(HERE, "make_bundle_archive.py"), work],
                       check=True)
    big = os.path.join(work, "one-gigabyte.zip")
    if not os.path.exists(big):
        block = b"".join(b"%08d preset bank module route value\n" % i for i in range(MB // 40))
        with zipfile.ZipFile(big + ".part", "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
            with z.open("big.bin", "w", force_zip64=True) as entry:
                written = 0
                while written < 1024 * MB:
                    piece = block[:min(len(block), 1024 * MB - written)]
                    entry.write(piece)
                    written += len(piece)
        os.rename(big + ".part", big)
    return small, big


def fill(folder, count):
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        with open(os.path.join(folder, f"f{i:06d}"), "wb") as f:
            f.write(b"sixteen bytes..\n")


def cases(work):
    small, big = make_archives(work)

    def link(name, source):
        return lambda data: os.link(source, os.path.join(data, name))

    def big_file(data):
        line = b"preset bank module route value 0123456789 abcdefghij\n"
        with open(os.path.join(data, "big.bin"), "wb") as f:
            f.write((line * (MB // len(line) + 1))[:MB] * 64)

    def replaced_folder(data):
        os.makedirs(os.path.join(data, "move-src", "s"))
        fill(os.path.join(data, "move-dst", "s"), 20000)

    return [
        ("idle 10 s", None, [call("ReadDirectory", "/", sleep=10)]),
        ("chooser open 10 s", None, [call("PromptForFolder")]),
        ("unzip 20,000 files", link("small.zip", small), [call("UnzipFile", "small.zip")]),
        ("unzip one 1 GB entry", link("big.zip", big), [call("UnzipFile", "big.zip")]),
        ("WriteFile 64 MB address", None,
         [call("WriteFile", "written.bin", dataAddressBytes=64 * MB)], PEER),
        ("ReadFile 64 MB", big_file, [call("ReadFile", "big.bin")], PEER),
        ("MoveFile over 20,000 files", replaced_folder,
         [call("MoveFile", "{data}move-src/s", "{data}move-dst")]),
        ("ReadDirectory 100,000", lambda data: fill(os.path.join(data, "many"), 100000),
         [call("ReadDirectory", "{data}many")], PEER),
    ]


def run_case(command, port, display, setup, steps, bin_dir):
    home = Home()
    reports = Reports()
    data = home.data_folder
    os.makedirs(data)
    if setup:
        setup(data)
    steps = json.loads(json.dumps(steps).replace("{data}", data))
    server = PageServer(reports, port, {"steps": steps}, pages=PAGES)
    bus = PortalBus(home.root, [CHOOSER_ANSWER])
    env = program_env(home, display,
                      {"PATH": bin_dir + os.pathsep + os.environ.get("PATH", ""), **bus.env()},
                      session_bus=True)
    try:
        window = PingedWindow(command, env, home.root, display, reports)
    except BaseException:
        bus.close()
        raise
    try:
        started = time.monotonic()
        window.go()
        done = reports.wait("done", 900)
        seconds = time.monotonic() - started
        pings = window.pings()
    finally:
        window.close()
        bus.close()
        server.close()
        home.cleanup()
    return seconds, pings, done["events"]


def main():
    build_dir = os.path.abspath(sys.argv[1])
    rounds = int(os.environ.get("BZ_RESPONSIVE_ROUNDS", "5"))
    work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="bz-responsive-")
    env = {}
    with open(os.path.join(build_dir, "bench", "window_bench.env")) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            env[key] = value
    bin_dir = tempfile.mkdtemp(prefix="bz-bin-")

    display = Display()
    port = int(env["BZ_BENCH_PORT"])
    bare = [env["BZ_BARE"], f"http://127.0.0.1:{port}/brenikzarp/index.html"]
    statements = os.path.join(bin_dir, "statements")
    floor = None
    print(f"{'case':28} {'call (s)':>9} {'pings':>6} {'worst (ms)':>11} {'median (ms)':>12}"
          f" {'worst/idle':>11}  events")

    def row(name, seconds, pings, events):
        print(f"{name:28} {seconds:9.2f} {pings['sent']:6d} {pings['worst_ms']:11.1f}"
              f" {pings['median_ms'] or 0:12.1f} {pings['worst_ms'] / floor:11.2f}  "
              + ",".join(e for e in events if e != "render"), flush=True)

    try:
        wanted = sys.argv[3:]
        for name, setup, steps, *peer in cases(work):
            if wanted and floor is not None and not any(word in name for word in wanted):
                continue
            seconds, pings, events = run_case([env["BZ_PROGRAM"]], port, display, setup, steps,
                                              bin_dir)
            if floor is None:
                floor = max(pings["worst_ms"], 1.0)
            row(name, seconds, pings, events)
            if peer:
                # One worst reply is one stall of about a second, which a
                # shared machine stretches by a fifth either way; so the two
                # windows take turns and their medians are compared.
                write_statements(os.path.join(build_dir, "brenikzarp-headless"), setup, steps,
                                 statements)
                worst = {"program": [pings["worst_ms"]], "bare": []}
                for turn in range(rounds):
                    if turn > 0:
                        seconds, pings, events = run_case([env["BZ_PROGRAM"]], port, display,
                                                          setup, steps, bin_dir)
                        row("  program again", seconds, pings, events)
                        worst["program"].append(pings["worst_ms"])
                    bare_seconds, bare_pings, bare_events = run_case(
                        bare + [statements], port, display, None, steps, bin_dir)
                    row("  bare window, same exchange", bare_seconds, bare_pings, bare_events)
                    worst["bare"].append(bare_pings["worst_ms"])
                os.remove(statements)
                ratio = statistics.median(worst["program"]) / max(
                    statistics.median(worst["bare"]), 1.0)
                print(f"  program worst / bare worst, medians of {rounds}: {ratio:.2f}"
                      " (bound 1.20)", flush=True)
    finally:
        display.close()
        shutil.rmtree(bin_dir, ignore_errors=True)


if __name__ == "__main__":
    main()
