#!/usr/bin/env bash
# Unpacks the benchmark archives with the program's headless host (one whole
# session: start-up, init exchange, the UnzipFile call), once with one thread
# and once with every hardware thread it uses, and with `unzip -o -q` and
# `bsdtar -xf`, each into a fresh folder, warm cache, median of 5 runs, all in
# one hyperfine run per archive. Prints each program's median and its ratio
# to the faster of unzip and bsdtar, then the program's peak resident memory.
#
# Usage: bench/unzip_bench.sh HEADLESS [MORE_HEADLESS...]
#   Each HEADLESS is a path to a brenikzarp-headless build (isal, zlib...);
#   its label is the name of its build folder.
# Environment: BZ_BENCH_DIR (work folder, default a fresh temporary one; the
# archives are generated there once and kept), BZ_BENCH_RUNS (default 5),
# BZ_BENCH_ARCHIVES (default "text small large bundle folders stored"; see
# make_bundle_archive.py).
# Output: BZ_BENCH_DIR/<archive>.json (hyperfine's) and BZ_BENCH_DIR/rss.json;
# bench/unzip_chart.py draws docs/unzip-performance.svg from them.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
if [ "$#" -lt 1 ]; then
  echo "usage: $0 HEADLESS [MORE_HEADLESS...]" >&2
  exit 2
fi
runs="${BZ_BENCH_RUNS:-5}"
archives="${BZ_BENCH_ARCHIVES:-text small large bundle folders stored}"
work="${BZ_BENCH_DIR:-$(mktemp -d /tmp/bz-bench.XXXXXX)}"
mkdir -p "$work"
work="$(cd "$work" && pwd)"
# What the program chooses by itself: the hardware threads, at most 8.
all_threads="$(nproc)"
[ "$all_threads" -gt 8 ] && all_threads=8
thread_counts="1"
[ "$all_threads" -gt 1 ] && thread_counts="1 $all_threads"

for archive in $archives; do
  if [ ! -f "$work/$archive.zip" ]; then
    echo "generating $archive.zip in $work" >&2
    python3 "$here/make_bundle_archive.py" "$work" "$archive"
  fi
done

# A user record whose home is inside the work folder: the real home is never touched.
home="$work/home"
data="$home/.local/share/BrenikZarp"
mkdir -p "$data" "$work/out"
printf 'bench:x:%d:%d:bench:%s:/bin/sh\n' "$(id -u)" "$(id -g)" "$home" >"$work/passwd"
printf 'bench:x:%d:\n' "$(id -g)" >"$work/group"
export NSS_WRAPPER_PASSWD="$work/passwd" NSS_WRAPPER_GROUP="$work/group"

rss_lines=()
for archive in $archives; do
  ln -f "$work/$archive.zip" "$data/$archive.zip" 2>/dev/null || cp "$work/$archive.zip" "$data/"
  printf '"init"\n"{\\"scope\\":\\"api\\",\\"method\\":\\"UnzipFile\\",\\"params\\":[\\"%s.zip\\"]}"\n' \
    "$archive" >"$work/$archive.in"

  commands=()
  names=()
  for headless in "$@"; do
    label="$(basename "$(dirname "$(realpath "$headless")")")"
    for threads in $thread_counts; do
      [ "$threads" = 1 ] && suffix="1-thread" || suffix="$threads-threads"
      names+=("brenikzarp-$label-$suffix")
      # The session's own statements and log lines go to files, as a page and a terminal would take them.
      commands+=("BRENIKZARP_UNZIP_THREADS=$threads LD_PRELOAD=libnss_wrapper.so $(realpath "$headless") <$work/$archive.in >$work/out/stdout 2>$work/out/stderr")
    done
  done
  names+=("unzip" "bsdtar")
  commands+=("unzip -o -q $work/$archive.zip -d $work/out/unzip")
  commands+=("bsdtar -xf $work/$archive.zip -C $work/out/bsdtar")

  args=()
  for i in "${!commands[@]}"; do
    args+=(-n "${names[$i]}" "${commands[$i]}")
  done
  hyperfine --style basic --runs "$runs" --export-json "$work/$archive.json" \
    --prepare "rm -rf $data/$archive $work/out/unzip $work/out/bsdtar; mkdir -p $work/out/unzip $work/out/bsdtar; sync" \
    "${args[@]}" >&2
  grep -q "unzipFileOnSuccess" "$work/out/stdout" || {
    echo "the session did not report success for $archive.zip" >&2
    exit 1
  }

  python3 - "$work/$archive.json" "$archive" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
median = {r["command"]: r["median"] for r in results}
peer = min(median["unzip"], median["bsdtar"])
print(f"{sys.argv[2]}.zip (median of {len(results[0]['times'])} runs; ratio = faster peer / program)")
for name, value in median.items():
    print(f"  {name:36s} {value:8.3f} s   x{peer / value:5.2f}")
PY

  # Peak resident memory of one more session per thread count (GNU time, in KiB).
  for i in "${!commands[@]}"; do
    case "${names[$i]}" in brenikzarp-*) ;; *) continue ;; esac
    rm -rf "${data:?}/$archive"
    /usr/bin/time -f %M -o "$work/out/rss" sh -c "${commands[$i]}"
    kib="$(tail -n 1 "$work/out/rss")"
    echo "  ${names[$i]} peak RSS $((kib / 1024)) MiB"
    rss_lines+=("{\"archive\":\"$archive\",\"command\":\"${names[$i]}\",\"max_rss_kib\":$kib}")
  done
  rm -rf "${data:?}/$archive" "$work/out/unzip" "$work/out/bsdtar"
done

(IFS=,; echo "[${rss_lines[*]}]") >"$work/rss.json"
echo "results in $work (chart: bench/unzip_chart.py $work)"
