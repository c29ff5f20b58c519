#!/usr/bin/env python3
"""Start-up, call round trip and memory of the program's window against a bare
WebKitGTK window loading the same page, in the same run, under Xvfb.

Usage: bench/window_bench.py BUILD_DIR [RUNS]
(after `cmake --build BUILD_DIR --target benchmarks`; the headless host is
built with the program)

For each run, alternating the programs: the time from exec to the page's
init() reporting back, the rate of sequential round trips (a stub call answered
by its data sync, against a bare postMessage answered by an evaluated pong()),
and the resident memory of the program's own process once init() has run.

A third window shows what the program's own machinery adds: the bare window
again, posted the stub's text and answering it with the statements that the
headless host writes for the same call (the callback and the data sync,
handed to the engine as the program hands them), so it is the same exchange
with nothing but the engine's part. The page defines the callback, as a real
page does, so no round trip pays for a script error; 50 untimed rounds come
first.
"""

import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from e2e_harness import Display, Home, PageServer, Reports, stop  # noqa: E402
from responsive_bench import call, write_statements  # noqa: E402

# The call that the page's stub makes each round; it fails at once.
CALL = call("ReadDirectory", "/nonexistent-bench-folder")


def read_env(build_dir):
    values = {}
    with open(os.path.join(build_dir, "bench", "window_bench.env")) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            values[key] = value
    return values


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def run_once(command, home, display, reports):
    reports.clear()
    env = home.env({"DISPLAY": display.name, "NO_AT_BRIDGE": "1", "HOME": home.home,
                    "XDG_CACHE_HOME": os.path.join(home.root, "cache"),
                    "XDG_DATA_HOME": os.path.join(home.root, "data")})
    start = time.monotonic()
    proc = subprocess.Popen(command, env=env, cwd=home.root, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        reports.wait("ready", 120)
        startup = time.monotonic() - start
        rss = resident_kib(proc.pid)
        rate = reports.wait("rate", 300)["roundsPerSecond"]
    finally:
        stop(proc)
    return startup, rate, rss


def main():
    build_dir = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    env = read_env(build_dir)
    port = int(env["BZ_BENCH_PORT"])
    url = f"http://127.0.0.1:{port}/brenikzarp/index.html"
    home = Home()
    statements = os.path.join(home.root, "statements")
    commands = {"program": [env["BZ_PROGRAM"]], "bare": [env["BZ_BARE"], url],
                "exchange": [env["BZ_BARE"], url + "?exchange", statements]}

    display = Display()
    reports = Reports()
    server = PageServer(reports, port, {}, pages=os.path.join(HERE, "pages"))
    results = {name: [] for name in commands}
    try:
        write_statements(os.path.join(build_dir, "brenikzarp-headless"), None, [CALL],
                         statements)
        for _ in range(runs):
            for name, command in commands.items():
                results[name].append(run_once(command, home, display, reports))
    finally:
        server.close()
        display.close()
        home.cleanup()

    def median(name, index):
        return statistics.median(r[index] for r in results[name])

    print(f"runs: {runs} each, alternating")
    print(f"start-up to init() answered (median): program {median('program', 0) * 1000:.0f} ms,"
          f" bare {median('bare', 0) * 1000:.0f} ms,"
          f" ratio {median('program', 0) / median('bare', 0):.2f}")
    print(f"round trips per second (median): program {median('program', 1):.0f},"
          f" bare {median('bare', 1):.0f},"
          f" time ratio {median('bare', 1) / median('program', 1):.2f}")
    print(f"  the same exchange in the bare window: {median('exchange', 1):.0f},"
          f" program time ratio against it {median('exchange', 1) / median('program', 1):.2f}")
    print(f"resident memory after start (median): program {median('program', 2) / 1024:.1f} MiB,"
          f" bare {median('bare', 2) / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
