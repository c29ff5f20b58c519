#!/usr/bin/env python3
"""What a whole install costs: brenikzarp.install against the careful
command line and against its own two halves.

Usage: bench/install_bench.py BUILD_DIR [WORK_FOLDER] [--busy]
(after `cmake --build BUILD_DIR --target benchmarks`; needs Xvfb, xdotool,
curl, sha256sum, bsdtar and Debian's python3 with python3-xlib)

The product: 1,010 MiB in 5,004 files (200 MiB of random bytes in 4 stored
files, 800 MiB of text in 5,000 deflated ones), a zip of about 500 MB, made
once in WORK_FOLDER and served by two loopback servers (Python's, for every
client alike), one that answers range requests and one that does not.
Rows, each taken ROUNDS times (3 unless BZ_BENCH_ROUNDS says otherwise),
the median reported:

(a) brenikzarp.install from the server that answers ranges (the archive is
    unpacked while it arrives) into a fresh folder, and over an earlier
    install (replace); and into a fresh folder from the one that does not
    (downloaded, then unpacked: the way before unpacking while arriving);
(b) the careful command line: curl -o, sha256sum -c, bsdtar -xf into a
    folder beside the destination, mv into place;
(c) its halves: curl -o of the archive alone, and brenikzarp.install of the
    archive already in the data folder.

Bounds: (a) <= 1.15 x the longer of (c)'s halves and <= 0.4 x (b). Each
program row gives the worst and median ping reply of the window (pinged
every 20 ms) and the largest growth of any one process's resident memory.
With --busy, two processes that spin on the cores run beside every row.
"""

import hashlib
import io
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
from download_bench import MemoryWatch  # noqa: E402
from e2e_harness import Display, Home, PageServer, Reports  # noqa: E402
from file_server import serve  # noqa: E402
from pinged_window import PingedWindow, program_env  # noqa: E402

PAGES = os.path.join(HERE, "install_pages")
MB = 1 << 20


def make_product(path):
    if os.path.exists(path):
        return
    words = [("".join(random.Random(k).choice("abcdefghij klmnop") for _ in range(9)))
             for k in range(4096)]
    chooser = random.Random(7)
    with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_DEFLATED, compresslevel=6) as archive:
        for k in range(4):
            archive.writestr(f"product/data/blob-{k}.bin", os.urandom(50 * MB),
                             compress_type=zipfile.ZIP_STORED)
        text = io.StringIO()
        while text.tell() < 200 * 1024:
            text.write(" ".join(chooser.choice(words) for _ in range(12)) + "\n")
        page = text.getvalue()[:160 * 1024]
        for k in range(5000):
            archive.writestr(f"product/docs/{k // 100:02d}/page-{k}.txt",
                             page[k % 97:] + page[:k % 97])
    os.rename(path + ".part", path)


def settle_disk():
    """Every row starts with what the rows before it wrote on the disk, so
    that none pays for the writeback of another's gigabyte."""
    os.sync()


def run_install(program, port, display, home, source, destination, sha256):
    settle_disk()
    reports = Reports()
    server = PageServer(reports, port, {"source": source, "destination": destination,
                                        "sha256": sha256}, pages=PAGES)
    window = PingedWindow([program], program_env(home, display), home.root, display, reports)
    try:
        memory = MemoryWatch(window.pid)
        window.go()
        done = reports.wait("done", 1800)
        growth = memory.growth_mb()
        pings = window.pings()
    finally:
        window.close()
        server.close()
    return done["ms"] / 1000, pings, growth, done["outcome"]


def timed(command):
    settle_disk()
    started = time.monotonic()
    subprocess.run(["/bin/sh", "-c", command], check=True)
    return time.monotonic() - started


def main():
    args = [a for a in sys.argv[1:] if a != "--busy"]
    busy = "--busy" in sys.argv
    build_dir = os.path.abspath(args[0])
    work = args[1] if len(args) > 1 else tempfile.mkdtemp(prefix="bz-install-")
    env = {}
    with open(os.path.join(build_dir, "bench", "window_bench.env")) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            env[key] = value
    files = os.path.join(work, "files")
    os.makedirs(files, exist_ok=True)
    archive = os.path.join(files, "product.zip")
    make_product(archive)
    with open(archive, "rb") as f:
        sha256 = hashlib.file_digest(f, "sha256").hexdigest()
    httpd = serve(files)
    url = f"http://127.0.0.1:{httpd.server_address[1]}/product.zip"
    ranged = serve(files, ranges=True)
    ranged_url = f"http://127.0.0.1:{ranged.server_address[1]}/product.zip"
    display = Display()
    port = int(env["BZ_BENCH_PORT"])
    spinners = [subprocess.Popen(["/bin/sh", "-c", "while :; do :; done"]) for _ in range(2)] \
        if busy else []
    print(f"nproc {os.cpu_count()}, archive {os.path.getsize(archive) / 1e6:.0f} MB"
          f"{', two busy processes beside' if busy else ''}")
    print(f"{'case':44} {'time (s)':>9} {'worst ping (ms)':>16} {'median ping (ms)':>17}"
          f" {'memory growth (MB)':>19}  outcome")

    def row(name, seconds, pings=None, growth=None, outcome=""):
        extra = "" if pings is None else \
            f" {pings['worst_ms']:16.1f} {pings['median_ms'] or 0:17.1f} {growth:19.1f}  {outcome}"
        print(f"{name:44} {seconds:9.2f}{extra}", flush=True)

    rows = {"fresh": [], "over": [], "whole first": [], "careful": [], "curl": [], "local": []}
    try:
        rounds = int(os.environ.get("BZ_BENCH_ROUNDS", "3"))
        for _ in range(rounds):
            home = Home()
            try:
                os.makedirs(home.data_folder)
                destination = os.path.join(work, "apps")
                shutil.rmtree(destination, ignore_errors=True)
                for name, label, source in (
                        ("fresh", "(a) install, fresh folder", ranged_url),
                        ("over", "(a) install over an earlier one", ranged_url),
                        ("whole first", "(a) install, fresh, server without ranges", url)):
                    if name == "whole first":
                        shutil.rmtree(destination, ignore_errors=True)
                    seconds, pings, growth, outcome = run_install(
                        env["BZ_PROGRAM"], port, display, home, source, destination, sha256)
                    rows[name].append(seconds)
                    row(label, seconds, pings, growth, outcome)
                shutil.copy(archive, os.path.join(home.data_folder, "product.zip"))
                seconds, pings, growth, outcome = run_install(
                    env["BZ_PROGRAM"], port, display, home, "product.zip",
                    os.path.join(work, "local"), None)
                rows["local"].append(seconds)
                row("(c) install of the archive on disk", seconds, pings, growth, outcome)
            finally:
                home.cleanup()
                shutil.rmtree(os.path.join(work, "local"), ignore_errors=True)
            careful = os.path.join(work, "careful")
            shutil.rmtree(careful, ignore_errors=True)
            os.makedirs(careful)
            rows["careful"].append(timed(
                f'cd "{careful}" && curl -s -o product.zip "{url}" && '
                f'echo "{sha256}  product.zip" | sha256sum -c --quiet && mkdir .staging && '
                f'bsdtar -xf product.zip -C .staging && mv .staging/product product && '
                f'rm -r .staging product.zip'))
            row("(b) curl, sha256sum, bsdtar, mv", rows["careful"][-1])
            rows["curl"].append(timed(f'curl -s -o "{careful}/only.zip" "{url}"'))
            row("(c) curl -o", rows["curl"][-1])
            shutil.rmtree(careful)
        median = {name: statistics.median(times) for name, times in rows.items()}
        longer = max(median["curl"], median["local"])
        for name in ("fresh", "over", "whole first"):
            print(f"  median of {rounds}, install {name}: {median[name]:.2f} s;"
                  f" / longer half {median[name] / longer:.2f} (bound 1.15);"
                  f" / careful command line {median[name] / median['careful']:.2f} (bound 0.4)")
    finally:
        for spinner in spinners:
            spinner.send_signal(signal.SIGKILL)
            spinner.wait()
        display.close()
        httpd.shutdown()
        ranged.shutdown()


if __name__ == "__main__":
    main()
