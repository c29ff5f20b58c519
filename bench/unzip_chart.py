#!/usr/bin/python3
"""Draws docs/unzip-performance.svg from the JSON files of bench/unzip_bench.sh:
median unpack time per archive for the program with one thread and with all,
and for unzip and bsdtar, with each program's ratio to the faster peer.

Usage: bench/unzip_chart.py BENCH_DIR [OUTPUT_SVG]
Runs with Debian's python3-matplotlib (/usr/bin/python3).
"""

import json
import os
import sys

import matplotlib

matplotlib.use("svg")
import matplotlib.pyplot as plt  # noqa: E402

ARCHIVES = [
    ("text", "decode-bound bundle\n3,000 text files, 262 MB"),
    ("small", "20,000 files\nof 1-4 KB"),
    ("large", "one entry\nof 1 GiB"),
    ("bundle", "write-bound bundle\n3,000 entries, 250 MB"),
    ("folders", "8,000 files\nin 4,000 folders"),
    ("stored", "read- and write-bound\n330 MB incompressible"),
]


def main():
    bench_dir = sys.argv[1]
    here = os.path.dirname(os.path.abspath(__file__))
    output = sys.argv[2] if len(sys.argv) > 2 else os.path.join(
        here, "..", "docs", "unzip-performance.svg")
    rows = []
    for archive, title in ARCHIVES:
        path = os.path.join(bench_dir, f"{archive}.json")
        if os.path.exists(path):
            with open(path) as f:
                results = json.load(f)["results"]
            rows.append((title, {r["command"]: r["median"] for r in results}))
    if not rows:
        sys.exit(f"no benchmark JSON in {bench_dir}")

    programs = list(rows[0][1])
    colors = ["#9ecae1", "#2171b5", "#bdbdbd", "#636363", "#fdae6b", "#e6550d"]
    fig, axes = plt.subplots(len(rows), 1, figsize=(8, 1.0 + 1.45 * len(rows)), squeeze=False)
    for ax, (title, median) in zip(axes[:, 0], rows):
        peer = min(median["unzip"], median["bsdtar"])
        names = [p for p in programs if p in median]
        values = [median[p] for p in names]
        bars = ax.barh(range(len(names)), values,
                       color=[colors[i % len(colors)] for i in range(len(names))])
        ax.set_yticks(range(len(names)), names, fontsize=8)
        ax.invert_yaxis()
        ax.set_title(title.replace("\n", ", "), fontsize=9, loc="left")
        ax.set_xlim(0, max(values) * 1.3)
        ax.tick_params(axis="x", labelsize=8)
        for bar, value in zip(bars, values):
            ax.text(bar.get_width(), bar.get_y() + bar.get_height() / 2,
                    f" {value:.2f} s  ×{peer / value:.2f}", va="center", fontsize=7)
    axes[-1, 0].set_xlabel("median unpack time, seconds (×: faster peer / program)", fontsize=8)
    fig.tight_layout()
    fig.savefig(output, format="svg", metadata={"Date": None})
    print(output)


if __name__ == "__main__":
    main()
