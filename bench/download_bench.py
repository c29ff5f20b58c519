#!/usr/bin/env python3
"""What a download to the data folder costs, against curl and against
today's way without brenikzarp.download.

Usage: bench/download_bench.py BUILD_DIR [WORK_FOLDER]
(after `cmake --build BUILD_DIR --target benchmarks`; needs Xvfb, xdotool,
curl and Debian's python3 with python3-xlib)

A loopback server (Python's, for every client alike) serves files of 1 GB
and 256 MB from WORK_FOLDER. The program starts under Xvfb on a page that,
once the benchmark says so, saves one of them as "got.bin" in the data
folder; tests/e2e/wm_ping.py pings the window every 20 ms meanwhile, and the
resident memory of the program and of each of the engine's processes is
sampled every 50 ms. Rows:

- brenikzarp.download of 1 GB, `curl -o` of the same file into the same
  data folder, and curl with the SHA-256 the download also computes (curl's
  output through `tee` into the file and into `openssl dgst -sha256`), taken
  in turn ROUNDS times (3 unless BZ_BENCH_ROUNDS says otherwise): the median
  download's time over the median of each peer (bound against curl -o: 1.25);
- brenikzarp.download of 256 MB, and today's way for 256 MB (the page
  fetches it, reads it as a data address and hands that to api.writeFile).

Each row gives the time, the worst and median ping reply, and the largest
growth of any one process's resident memory over its size when the save
began (bound for the download: 100 MB).
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.join(HERE, "..", "tests", "e2e")
sys.path.insert(0, E2E)
sys.path.insert(0, HERE)
from e2e_harness import Display, Home, PageServer, Reports  # noqa: E402
from file_server import serve  # noqa: E402
from pinged_window import PingedWindow, program_env  # noqa: E402

PAGES = os.path.join(HERE, "download_pages")
MB = 1 << 20


def make_file(path, size):
    if os.path.exists(path) and os.path.getsize(path) == size:
        return
    block = bytes((i * 131 + i // 251) & 0xFF for i in range(MB))
    with open(path + ".part", "wb") as f:
        for _ in range(size // MB):
            f.write(block)
    os.rename(path + ".part", path)


def resident_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def family(root):
    """`root` and every process beneath it."""
    parents = {}
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                with open(f"/proc/{pid}/stat") as f:
                    stat = f.read()
                parents[int(pid)] = int(stat[stat.rindex(")") + 2:].split()[1])
            except (OSError, ValueError):
                pass
    found = {root}
    changed = True
    while changed:
        changed = False
        for pid, parent in parents.items():
            if parent in found and pid not in found:
                found.add(pid)
                changed = True
    return found


class MemoryWatch:
    """Samples the resident memory of a process family every 50 ms; gives the
    largest growth of one process over its size at the start."""

    def __init__(self, root):
        self.start = {pid: resident_kib(pid) for pid in family(root)}
        self.peak = dict(self.start)
        self.root = root
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stopped.wait(0.05):
            for pid in family(self.root):
                kib = resident_kib(pid)
                if kib is not None:
                    self.peak[pid] = max(self.peak.get(pid) or 0, kib)

    def growth_mb(self):
        self.stopped.set()
        self.thread.join()
        return max((self.peak[pid] - (self.start.get(pid) or 0)) / 1024 for pid in self.peak)


def run_case(program, port, display, mode, url):
    home = Home()
    reports = Reports()
    os.makedirs(home.data_folder)
    server = PageServer(reports, port, {"mode": mode, "url": url}, pages=PAGES)
    window = PingedWindow([program], program_env(home, display), home.root, display, reports)
    try:
        memory = MemoryWatch(window.pid)
        window.go()
        done = reports.wait("done", 1800)
        growth = memory.growth_mb()
        pings = window.pings()
        got = os.path.join(home.data_folder, "got.bin")
        size = os.path.getsize(got) if os.path.exists(got) else 0
    finally:
        window.close()
        server.close()
        home.cleanup()
    return done["ms"] / 1000, pings, growth, size, done["outcome"]


def curl_seconds(url, folder, hashed=False):
    target = os.path.join(folder, "curl.bin")
    started = time.monotonic()
    if hashed:
        subprocess.run(["/bin/sh", "-c", 'curl -s "$1" | tee "$2" | openssl dgst -sha256 >/dev/null',
                        "sh", url, target], check=True)
    else:
        subprocess.run(["curl", "-s", "-o", target, url], check=True)
    seconds = time.monotonic() - started
    os.remove(target)
    return seconds


def main():
    build_dir = os.path.abspath(sys.argv[1])
    work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="bz-download-")
    env = {}
    with open(os.path.join(build_dir, "bench", "window_bench.env")) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            env[key] = value
    files = os.path.join(work, "files")
    os.makedirs(files, exist_ok=True)
    make_file(os.path.join(files, "1g.bin"), 1024 * MB)
    make_file(os.path.join(files, "256m.bin"), 256 * MB)
    httpd = serve(files)
    base = f"http://127.0.0.1:{httpd.server_address[1]}/"
    display = Display()
    port = int(env["BZ_BENCH_PORT"])
    print(f"{'case':34} {'time (s)':>9} {'worst ping (ms)':>16} {'median ping (ms)':>17}"
          f" {'memory growth (MB)':>19}  outcome")

    def row(name, seconds, pings, growth, outcome):
        print(f"{name:34} {seconds:9.2f} {pings['worst_ms']:16.1f} {pings['median_ms'] or 0:17.1f}"
              f" {growth:19.1f}  {outcome}", flush=True)

    try:
        rounds = int(os.environ.get("BZ_BENCH_ROUNDS", "3"))
        downloads, plain, hashed = [], [], []
        for _ in range(rounds):
            seconds, pings, growth, size, outcome = run_case(env["BZ_PROGRAM"], port, display,
                                                             "download", base + "1g.bin")
            row("brenikzarp.download 1 GB", seconds, pings, growth, outcome)
            downloads.append(seconds)
            folder = tempfile.mkdtemp(dir=work)
            plain.append(curl_seconds(base + "1g.bin", folder))
            hashed.append(curl_seconds(base + "1g.bin", folder, hashed=True))
            shutil.rmtree(folder)
            print(f"{'curl -o 1 GB':34} {plain[-1]:9.2f}")
            print(f"{'curl | tee | openssl sha256 1 GB':34} {hashed[-1]:9.2f}")
        median = statistics.median
        print(f"  median of {rounds}: download / curl -o: {median(downloads) / median(plain):.2f}"
              f" (bound 1.25); download / curl with SHA-256:"
              f" {median(downloads) / median(hashed):.2f}")
        for mode in ("download", "today"):
            seconds, pings, growth, size, outcome = run_case(env["BZ_PROGRAM"], port, display,
                                                             mode, base + "256m.bin")
            name = "brenikzarp.download 256 MB" if mode == "download" else \
                "fetch + data address + writeFile 256 MB"
            row(name, seconds, pings, growth, f"{outcome}, {size} bytes")
    finally:
        display.close()
        httpd.shutdown()


if __name__ == "__main__":
    main()
