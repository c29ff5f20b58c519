#!/usr/bin/env python3
"""Peak resident memory of the headless host for a large ReadFile and WriteFile.

    bench/file_memory.py build/dev/brenikzarp-headless [megabytes]

Each session runs under /usr/bin/time -v with a generated home (nss_wrapper,
as the conformance tests do) and its window output thrown away. Figures:
- the floor: a session that reads a missing file;
- ReadFile of a file of the given size (ASCII text in lines of 80), against
  the file size (bar: at most 5 times);
- WriteFile of a data address of the given length (base64 in lines of 76),
  against the address length (bar: at most 3 times).
"""

import base64
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "conformance"))
import harness  # noqa: E402


def peak_rss_bytes(headless: str, home: harness.Home, lines) -> int:
    with tempfile.TemporaryFile() as stdin:
        for line in lines:
            stdin.write(line.encode("utf-8") + b"\n")
        stdin.seek(0)
        done = subprocess.run(["/usr/bin/time", "-v", headless], stdin=stdin,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              env=home.env(), cwd=home.root, check=True)
    found = re.search(rb"Maximum resident set size \(kbytes\): (\d+)", done.stderr)
    return int(found.group(1)) * 1024


def text_of_size(size: int) -> bytes:
    line = (b"The quick brown fox jumps over the lazy dog, " * 2)[:79] + b"\n"
    return (line * (size // len(line) + 1))[:size]


def data_address_of_length(length: int) -> str:
    head = "data:application/octet-stream;base64,"
    raw = os.urandom((length - len(head)) * 3 // 4 * 76 // 78)
    encoded = base64.b64encode(raw).decode("ascii")
    return head + "\r\n".join(encoded[i:i + 76] for i in range(0, len(encoded), 76))


def main():
    headless = os.path.abspath(sys.argv[1])
    size = int(sys.argv[2] if len(sys.argv) > 2 else 64) << 20
    home = harness.Home()
    try:
        os.makedirs(home.data_folder)
        floor = peak_rss_bytes(headless, home, ['"init"', harness.call("ReadFile", "none.txt")])

        with open(home.path("big.txt"), "wb") as f:
            f.write(text_of_size(size))
        read_peak = peak_rss_bytes(headless, home, ['"init"', harness.call("ReadFile", "big.txt")])

        address = data_address_of_length(size)
        write_peak = peak_rss_bytes(headless, home,
                                    ['"init"', harness.call("WriteFile", "big.bin", address, True)])
        written = os.path.getsize(home.path("big.bin"))
    finally:
        home.cleanup()

    mb = 1 << 20
    print(f"floor (ReadFile of a missing file)   peak {floor / mb:7.1f} MB")
    print(f"ReadFile of {size / mb:.0f} MB of text            peak {read_peak / mb:7.1f} MB"
          f"  = {read_peak / size:.2f} x the file (bar 5)")
    print(f"WriteFile of a {len(address) / mb:.1f} MB data address  peak {write_peak / mb:7.1f} MB"
          f"  = {write_peak / len(address):.2f} x the address (bar 3); {written} bytes written")
    sys.exit(0 if read_peak <= 5 * size and write_peak <= 3 * len(address) else 1)


if __name__ == "__main__":
    main()
