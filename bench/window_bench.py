#!/usr/bin/env python3
"""Start-up, call round trip and memory of the program's window against a bare
WebKitGTK window loading the same page, in the same run, under Xvfb.

Usage: bench/window_bench.py BUILD_DIR [RUNS]
(after `cmake --build BUILD_DIR --target benchmarks`)

For each run, alternating the two programs: the time from exec to the page's
init() reporting back, the rate of sequential round trips (a stub call answered
by its data sync, against a bare postMessage answered by an evaluated pong()),
and the resident memory of the program's own process once init() has run.
"""

import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from e2e_harness import Display, Home, PageServer, Reports, stop  # noqa: E402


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
    build_dir = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    env = read_env(build_dir)
    port = int(env["BZ_BENCH_PORT"])
    url = f"http://127.0.0.1:{port}/brenikzarp/index.html"
    commands = {"program": [env["BZ_PROGRAM"]], "bare": [env["BZ_BARE"], url]}

    home = Home()
    display = Display()
    reports = Reports()
    server = PageServer(reports, port, {}, pages=os.path.join(HERE, "pages"))
    results = {name: [] for name in commands}
    try:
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
    print(f"resident memory after start (median): program {median('program', 2) / 1024:.1f} MiB,"
          f" bare {median('bare', 2) / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
