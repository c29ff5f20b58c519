#!/usr/bin/env python3
"""Writes the unzip fuzzer's seed archives into fuzz/corpus/unzip/.

Small archives that each hold one way out of the data folder, for the
fuzzer to start from: names with "..", the "_at_" marker, links relative and
absolute (aimed at the fuzzer's sandbox, /tmp/bz-fuzz-unzip) followed by
entries written through them, odd modes. Run it again after changing it and
commit what it writes.
"""
import os
import stat
import warnings
import zipfile

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "unzip")
SANDBOX = "/tmp/bz-fuzz-unzip"


def unix(name, mode, data=b"", method=zipfile.ZIP_STORED):
    info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
    info.create_system = 3
    info.external_attr = mode << 16
    info.compress_type = method
    return info, data


def link(name, destination):
    return unix(name, stat.S_IFLNK | 0o777, destination.encode())


def dos(name, attributes, data=b""):
    info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
    info.create_system = 0
    info.external_attr = attributes
    return info, data


SEEDS = {
    "plain.zip": [
        unix("demo/a.txt", stat.S_IFREG | 0o644, b"a\n"),
        unix("b/c.txt", stat.S_IFREG | 0o755, b"c" * 40, zipfile.ZIP_DEFLATED),
        unix("d/", stat.S_IFDIR | 0o755),
        dos("r.txt", 0x01, b"read-only"),
    ],
    "at_marker.zip": [
        unix("Tool_at_2/Contents/Info.plist", stat.S_IFREG | 0o644, b"<plist/>"),
        unix("x/demo/y", stat.S_IFREG | 0o4755, b"y"),
        unix("Tool_at_2/", stat.S_IFDIR | 0o755),
    ],
    # The first failing entry ends an extraction, so each way out has an
    # archive of its own.
    "dotdot.zip": [
        unix("ok.txt", stat.S_IFREG | 0o644, b"ok"),
        unix("../../outside.txt", stat.S_IFREG | 0o644, b"changed"),
    ],
    "at_dotdot.zip": [
        unix("a_at_b/../../pack/keep.txt", stat.S_IFREG | 0o644, b"changed"),
    ],
    "through_link.zip": [
        link("up", "../.."),
        unix("up/pack/keep.txt", stat.S_IFREG | 0o644, b"changed"),
    ],
    "dangling_link.zip": [
        link("dangling", "../../created-outside"),
        unix("dangling", stat.S_IFREG | 0o644, b"created"),
    ],
    "at_link.zip": [
        link("l_at_/here", "../outside.txt"),
        unix("l_at_/here", stat.S_IFREG | 0o644, b"changed"),
    ],
    "absolute_link.zip": [
        link("abs", SANDBOX + "/outside.txt"),
        unix("abs", stat.S_IFREG | 0o644, b"changed"),
    ],
    "absolute_folder_link.zip": [
        link("dir", SANDBOX + "/empty"),
        unix("dir/new.txt", stat.S_IFREG | 0o644, b"created"),
        link("t_at_/sandbox", SANDBOX),
        unix("t_at_/sandbox/pack/keep.txt", stat.S_IFREG | 0o644, b"changed"),
    ],
}


def main():
    # An entry written again through a link has the same name on purpose.
    warnings.filterwarnings("ignore", "Duplicate name")
    os.makedirs(OUT, exist_ok=True)
    for name, entries in SEEDS.items():
        with zipfile.ZipFile(os.path.join(OUT, name), "w") as archive:
            for info, data in entries:
                archive.writestr(info, data)


if __name__ == "__main__":
    main()
