#!/usr/bin/env python3
"""Writes the benchmark archives.

bundle.zip: a plug-in-like bundle, about 3,000 entries and 250 MB unpacked:
many small compressible text files, tens of 1-5 MB binaries, two 60 MB files
(one stored), folders and relative links. Mostly bound by writing.
text.zip: a decode-bound bundle, 3,000 text files (4-170 KB, about 262 MB
unpacked) in 60 folders: mostly the work of inflating.
small.zip: 20,000 files of 1-4 KB.
large.zip: one entry of 1 GiB of text, which one thread must inflate alone.
folders.zip: 8,000 text files of 2-16 KB, two in each of 4,000 folders that
the archive makes itself: bound by what each folder costs.
stored.zip: about 330 MB of incompressible binaries, 8 stored files of 32 MiB
and 300 deflated ones of 256 KiB: bound by reading and writing, not inflating.

Content is generated from a fixed seed, so every run measures the same bytes.
Usage: make_bundle_archive.py OUTPUT_FOLDER [ARCHIVE...]
  ARCHIVE is bundle, text, small, large, folders or stored; all by default.
"""

import os
import random
import sys
import zipfile

UNIX_FILE = 0o100644 << 16
UNIX_EXEC = 0o100755 << 16
UNIX_DIR = (0o040755 << 16) | 0x10
UNIX_LINK = 0o120777 << 16

WORDS = ("parameter gain cutoff resonance oscillator envelope attack decay sustain release "
         "filter buffer sample voice channel preset bank module route value").split()


def text_blob(rng, size):
    out = []
    total = 0
    while total < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 12))) + "\n"
        out.append(line)
        total += len(line)
    return "".join(out).encode()[:size]


def binary_blob(rng, size):
    # Half noise, half repetitive tables: compresses about as much as a real binary.
    noise = rng.randbytes(size // 2)
    table = bytes((i * 7) & 0xFF for i in range(4096))
    reps = (size - len(noise)) // len(table) + 1
    return (noise + table * reps)[:size]


def entry(name, attr):
    info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
    info.create_system = 3
    info.external_attr = attr
    # A ZipInfo keeps its own method, stored unless told otherwise.
    info.compress_type = zipfile.ZIP_DEFLATED
    return info


def write_bundle(path):
    rng = random.Random(20241)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        root = "Synth.bundle/Contents/"
        z.writestr(entry("Synth.bundle/", UNIX_DIR), b"")
        z.writestr(entry(root, UNIX_DIR), b"")
        for version in ("A",):
            base = f"{root}Versions/{version}/"
            z.writestr(entry(base, UNIX_DIR), b"")
            for folder in range(60):
                sub = f"{base}Resources/set{folder:02d}/"
                z.writestr(entry(sub, UNIX_DIR), b"")
                for i in range(48):
                    z.writestr(entry(f"{sub}preset{i:03d}.txt", UNIX_FILE),
                               text_blob(rng, rng.randint(1000, 30000)))
            for i in range(30):
                z.writestr(entry(f"{base}Libraries/lib{i:02d}.so", UNIX_EXEC),
                           binary_blob(rng, rng.randint(1, 5) * 1024 * 1024))
            z.writestr(entry(f"{base}Samples/pad.wav", UNIX_FILE),
                       binary_blob(rng, 60 * 1024 * 1024))
            z.writestr(entry(f"{base}Samples/strings.wav", UNIX_FILE),
                       binary_blob(rng, 60 * 1024 * 1024), compress_type=zipfile.ZIP_STORED)
        z.writestr(entry(f"{root}Versions/Current", UNIX_LINK), b"A")
        z.writestr(entry(f"{root}Resources", UNIX_LINK), b"Versions/Current/Resources")
        z.writestr(entry(f"{root}Libraries", UNIX_LINK), b"Versions/Current/Libraries")


def text_pool(rng, size):
    """Text to take slices of: as compressible as the small files, quicker to make."""
    return text_blob(rng, size)


def write_text(path):
    rng = random.Random(20243)
    pool = text_pool(rng, 4 << 20)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        z.writestr(entry("Text.bundle/", UNIX_DIR), b"")
        for folder in range(60):
            sub = f"Text.bundle/Resources/part{folder:02d}/"
            z.writestr(entry(sub, UNIX_DIR), b"")
            for i in range(50):
                size = rng.randint(4 * 1024, 170 * 1024)
                start = rng.randrange(len(pool) - size)
                z.writestr(entry(f"{sub}doc{i:03d}.txt", UNIX_FILE), pool[start:start + size])


def write_large(path):
    rng = random.Random(20244)
    pool = text_pool(rng, 4 << 20)
    chunk = 1 << 20
    # Level 1 keeps making it quick; inflating costs about the same at any level.
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        with z.open(entry("large/data.txt", UNIX_FILE), "w", force_zip64=True) as f:
            for _ in range(1024):
                start = rng.randrange(len(pool) - chunk)
                f.write(pool[start:start + chunk])


def write_small(path):
    rng = random.Random(20242)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for i in range(20000):
            z.writestr(entry(f"small/d{i // 500:02d}/f{i:05d}.txt", UNIX_FILE),
                       text_blob(rng, rng.randint(1024, 4096)))


def write_folders(path):
    rng = random.Random(20245)
    pool = text_pool(rng, 1 << 20)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for outer in range(40):
            for inner in range(100):
                folder = f"folders/a{outer:02d}/b{inner:03d}/"
                z.writestr(entry(folder, UNIX_DIR), b"")
                for i in range(2):
                    size = rng.randint(2 * 1024, 16 * 1024)
                    start = rng.randrange(len(pool) - size)
                    z.writestr(entry(f"{folder}f{i}.txt", UNIX_FILE), pool[start:start + size])


def write_stored(path):
    rng = random.Random(20246)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        for i in range(8):
            z.writestr(entry(f"stored/media/clip{i}.bin", UNIX_FILE), rng.randbytes(32 << 20),
                       compress_type=zipfile.ZIP_STORED)
        for i in range(300):
            z.writestr(entry(f"stored/lib/part{i:03d}.bin", UNIX_FILE), rng.randbytes(256 << 10))


WRITERS = {"bundle": write_bundle, "text": write_text, "small": write_small, "large": write_large,
           "folders": write_folders, "stored": write_stored}


def main():
    # An option given by habit ("--help") would otherwise become the output
    # folder and fill it with 360 MB of archives.
    if len(sys.argv) > 1 and sys.argv[1].startswith("-") or any(
            name not in WRITERS for name in sys.argv[2:]):
        sys.stderr.write(__doc__)
        sys.exit(2)
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    names = sys.argv[2:] or list(WRITERS)
    os.makedirs(out, exist_ok=True)
    for name in names:
        WRITERS[name](os.path.join(out, f"{name}.zip"))


if __name__ == "__main__":
    main()
