#!/usr/bin/env python3
"""Large files through the real window: seconds from call to callback, how
quickly the window answers a window manager meanwhile, and each process's
peak memory.

Usage: bench/large_bench.py BUILD_DIR [WORK_FOLDER [CASE...]]
(after `cmake --build BUILD_DIR --target benchmarks`, or with any build whose
end-to-end tests are built: the program is BUILD_DIR/bench/brenikzarp-bench
when it exists, else BUILD_DIR/tests/e2e/brenikzarp-e2e, on the port its
build fixed; needs Xvfb, xdotool and Debian's python3 with python3-xlib)

Each case starts the program afresh under Xvfb on a page that makes one call
as an installer page does: WriteFile of random bytes that the page fetches
and turns into a data address (FileReader.readAsDataURL), or ReadFile of a
text holding every class the script literal escapes and some invalid UTF-8:
densely, in every hundred bytes, or ("prose") in every four kilobytes of
plain text. The page measures the seconds from its call to OnSuccess;
tests/e2e/wm_ping.py pings the window with _NET_WM_PING every 20 ms from
before the call to the callback; and the peak resident memory (VmHWM) of the
program, of its page process and of its network process is read at the end.
Cases: WriteFile and ReadFile (both texts) of 64 MB and 256 MB, WriteFile of
1 GB, and ReadFile of 256 MB once more with the page extension's folder
emptied for the program alone (in a mount namespace of its own: needs root and
a developer build, whose extension is in BUILD_DIR/page-extension); CASE words
pick the cases whose names contain one of them. The
written file is checked whole; after a ReadFile the page searches all of
FileData, and the median seconds that takes are printed too (a text the
engine holds in parts is joined at that first look). Each case runs ROUNDS times (3 unless
BZ_BENCH_ROUNDS says otherwise): the median time and the range, the worst
ping reply and the highest peaks of all rounds.
"""

import hashlib
import os
import random
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.join(HERE, "..", "tests", "e2e")
sys.path.insert(0, E2E)
from e2e_harness import Display, Home, PageServer, Reports  # noqa: E402
from pinged_window import PingedWindow, program_env  # noqa: E402

PAGES = os.path.join(HERE, "large_pages")
MB = 1 << 20
# Every class the script literal escapes, and bytes that are not UTF-8.
PIECE = ("plain \\ back ' single \" double \n lf \r cr \u2028 ls \u2029 ps \0 nul "
         "\t tab <>& \ufffd \u00e9 \U0001F600 ").encode() + b"\x80 \xe2\x82 \xc0\x80 \xed\xa0\x80 \xff "
# Mostly plain text, with PIECE once in every four kilobytes or so.
PROSE = PIECE + b"An ordinary line of prose, as most of a text file is. " * 70 + b"\n"
# (method, megabytes, text, whether the page extension's folder is emptied)
CASES = [("WriteFile", 64, None, False), ("ReadFile", 64, PIECE, False),
         ("ReadFile", 64, PROSE, False), ("WriteFile", 256, None, False),
         ("ReadFile", 256, PIECE, False), ("ReadFile", 256, PROSE, False),
         ("WriteFile", 1024, None, False), ("ReadFile", 256, PIECE, True)]


def program_and_port(build_dir):
    bench = os.path.join(build_dir, "bench", "brenikzarp-bench")
    cache = {}
    with open(os.path.join(build_dir, "CMakeCache.txt")) as f:
        for line in f:
            name, _, value = line.strip().partition("=")
            cache[name.split(":")[0]] = value
    if os.path.exists(bench):
        return bench, int(cache["BRENIKZARP_BENCH_PORT"])
    return (os.path.join(build_dir, "tests", "e2e", "brenikzarp-e2e"),
            int(cache["BRENIKZARP_E2E_PORT"]))


def make_file(path, size, text):
    if os.path.exists(path):
        return
    with open(path + ".part", "wb") as f:
        if text:
            block = text * (MB // len(text) + 1)
            for _ in range(size // MB):
                f.write(block[:MB])
        else:
            generator = random.Random(size)
            for _ in range(size // MB):
                f.write(generator.randbytes(MB))
    os.rename(path + ".part", path)


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while True:
            piece = f.read(16 * MB)
            if not piece:
                return h.hexdigest()
            h.update(piece)


def processes_of(root_pid):
    """Name by id of `root_pid` and every process descending from it."""
    parents, names = {}, {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        names[int(pid)] = stat[stat.index("(") + 1:stat.rindex(")")]
        parents[int(pid)] = int(stat[stat.rindex(")") + 2:].split()[1])
    found = {}
    for pid in names:
        at = pid
        while at in parents and at != root_pid:
            at = parents[at]
        if at == root_pid:
            found[pid] = names[pid]
    return found


def peak_gb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / (1 << 20)
    except OSError:
        pass
    return 0.0


def peaks(root_pid):
    """Peak memory in GB of the program, its page processes and its network process."""
    result = {"ui": peak_gb(root_pid), "web": 0.0, "network": 0.0}
    for pid, name in processes_of(root_pid).items():
        if name.startswith("WebKitWebProces"):
            result["web"] = max(result["web"], peak_gb(pid))
        elif name.startswith("WebKitNetworkPr"):
            result["network"] = max(result["network"], peak_gb(pid))
    return result


def without_extension(program, build_dir):
    """The command that runs `program` with its page extension's folder emptied."""
    folder = os.path.join(build_dir, "page-extension")
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c",
            'mount -t tmpfs none "$0" && exec "$1"', folder, program]


def run_case(program, port, display, work, method, megabytes, text, command):
    home = Home()
    reports = Reports()
    data = home.data_folder
    os.makedirs(data)
    kind = "prose" if text == PROSE else "escapes" if text else "random"
    source = os.path.join(work, f"{method}-{megabytes}-{kind}.bin")
    make_file(source, megabytes * MB, text)
    config = {"name": "big.bin"}
    if method == "WriteFile":
        config["download"] = "/large/download.bin"
    else:
        os.link(source, os.path.join(data, "big.bin"))
    server = PageServer(reports, port, config, pages=PAGES,
                        mounts={"/large/": os.path.dirname(source)} if method == "WriteFile"
                        else {})
    if method == "WriteFile":
        # Served by the name the page asks for.
        link = os.path.join(work, "download.bin")
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(source, link)
    window = PingedWindow(command, program_env(home, display), home.root, display, reports,
                          ready_seconds=600)
    try:
        window.go()
        done = reports.wait("done", 1800)
        pings = window.pings()
        memory = peaks(window.pid)
        whole = None
        if method == "WriteFile":
            whole = digest(os.path.join(data, "big.bin")) == digest(source)
    finally:
        window.close()
        server.close()
        home.cleanup()
    return done, pings, memory, whole


def main():
    build_dir = os.path.abspath(sys.argv[1])
    work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="bz-large-")
    os.makedirs(work, exist_ok=True)
    wanted = sys.argv[3:]
    program, port = program_and_port(build_dir)
    display = Display()
    print(f"program {program}")
    rounds = int(os.environ.get("BZ_BENCH_ROUNDS", "3"))
    print(f"{'case':35} {'call (s), median (range)':>24} {'worst ping (ms)':>16}"
          f" {'peak UI / web / network (GB)':>30}  outcome; {rounds} rounds")
    try:
        for method, megabytes, text, emptied in CASES:
            name = (f"{method} {megabytes} MB" + (" prose" if text == PROSE else "")
                    + (" no extension" if emptied else ""))
            if wanted and not any(word in name for word in wanted):
                continue
            command = without_extension(program, build_dir) if emptied else [program]
            runs = [run_case(program, port, display, work, method, megabytes, text, command)
                     for _ in range(rounds)]
            outcomes = set()
            for done, _, _, whole in runs:
                outcome = done["outcome"]
                if whole is not None:
                    outcome += ", file whole" if whole else ", FILE DIFFERS"
                else:
                    outcome += f", FileData {done['fileData']} characters"
                outcomes.add(outcome)
            seconds = sorted(done["seconds"] for done, _, _, _ in runs)
            worst = max(pings["worst_ms"] for _, pings, _, _ in runs)
            peak = {key: max(memory[key] for _, _, memory, _ in runs)
                    for key in ("ui", "web", "network")}
            scan = ""
            if method == "ReadFile":
                scan = f"; then a search of it {statistics.median(done['scan'] for done, _, _, _ in runs):.2f} s"
            print(f"{name:35} {statistics.median(seconds):6.2f} ({seconds[0]:.2f}-{seconds[-1]:.2f})"
                  f" {worst:10.1f} {peak['ui']:10.2f} / {peak['web']:.2f} / {peak['network']:.2f}"
                  f"  {'; '.join(sorted(outcomes))}{scan}", flush=True)
    finally:
        display.close()


if __name__ == "__main__":
    main()
