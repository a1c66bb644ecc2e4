#!/bin/bash
# The window's import against ostrel-cli import of the same generated card, each run with a cold
# page cache, a fresh destination and fresh catalog and journal, in rounds that alternate which
# goes first. The window's run is timed from the click on Import until its controller is idle
# (copies verified, recorded, job completed), offscreen; the command line's run as the whole
# process. Prints each run, the median of the per-round ratios window / command line, and the UI
# thread's longest stall during the window's imports.
#
# usage: bench/import_window/window_import_bench.sh OSTREL_CLI WINDOW_IMPORT_BENCH [WORK_DIR] [ROUNDS]
set -euo pipefail

cli=$(readlink -f "${1:?usage: window_import_bench.sh OSTREL_CLI WINDOW_IMPORT_BENCH [WORK_DIR] [ROUNDS]}")
window=$(readlink -f "${2:?usage: window_import_bench.sh OSTREL_CLI WINDOW_IMPORT_BENCH [WORK_DIR] [ROUNDS]}")
work=${3:-${TMPDIR:-/tmp}/ostrel-window-import-bench}
rounds=${4:-4}
here=$(cd "$(dirname "$0")" && pwd)
card=$work/card
raw_count=${RAW_COUNT:-24}    # 24 MiB each
jpeg_count=${JPEG_COUNT:-40}  # 6 MiB each
video_count=${VIDEO_COUNT:-1} # 300 MiB each

. "$here/../import/card_common.sh"

fresh() {
  rm -rf "$work/out" "$work/data" "$work/config"
  mkdir -p "$work/out/shoot" "$work/data" "$work/config"
  cold_cache
}

run_cli() {
  fresh
  local start end
  start=$(date +%s.%N)
  XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config \
    "$cli" import "$card" "$work/out/shoot" --kinds raw,jpeg,video --json > "$work/report.json"
  end=$(date +%s.%N)
  python3 - "$work/report.json" "$files" <<'PY'
import json, sys
report = json.load(open(sys.argv[1]))
assert report["outcome"] == "Success" and report["copied"] == int(sys.argv[2]), report["outcome"]
PY
  echo "cli seconds=$(python3 -c "print(f\"{$end - $start:.3f}\")")" | tee -a "$results"
}

run_window() {
  fresh
  XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config \
    "$window" "$card" "$work/out/shoot" 2>/dev/null | grep '^window ' | tee -a "$results"
}

mkdir -p "$work"
make_card
files=$(find "$card" -type f ! -name '.*' | wc -l)
bytes=$(find "$card" -type f ! -name '.*' -printf '%s\n' | awk '{s += $1} END {print s}')
if (echo 3 > /proc/sys/vm/drop_caches) 2>/dev/null; then can_drop=yes; else can_drop=no; fi
echo "card: $files files, $((bytes >> 20)) MiB in $card"
echo "page cache: $( [ "$can_drop" = yes ] && echo 'dropped with /proc/sys/vm/drop_caches' || echo 'card and output pages evicted per file (drop_caches not writable here)')"
echo "cpus: $(nproc), rounds: $rounds"

results=$work/results.txt
: > "$results"
for ((r = 1; r <= rounds; r++)); do
  if ((r % 2)); then run_cli; run_window; else run_window; run_cli; fi
done

python3 - "$results" <<'PY'
import re, statistics, sys
cli, window, stalls, busy, queued, blocked = [], [], [], [], [], []
for line in open(sys.argv[1]):
    values = dict(re.findall(r"(\w+)=([\d.]+)", line))
    if line.startswith("cli "):
        cli.append(float(values["seconds"]))
    elif line.startswith("window "):
        window.append(float(values["seconds"]))
        stalls.append(float(values["stall_ms"]))
        busy.append(float(values["stall_busy_ms"]))
        queued.append(float(values["stall_runqueue_ms"]))
        blocked.append(float(values["stall_blocked_ms"]))
ratios = [w / c for w, c in zip(window, cli)]
print(f"\ncommand line: median {statistics.median(cli):.2f} s   window: median {statistics.median(window):.2f} s")
print(f"window / command line, per round: {' '.join(f'{r:.3f}' for r in ratios)}; median {statistics.median(ratios):.3f}")
print(f"UI thread's longest stall: {max(stalls):.1f} ms (per run: {' '.join(f'{s:.1f}' for s in stalls)})")
print(f"  of which the UI thread ran {' '.join(f'{b:.1f}' for b in busy)} ms, waited for a processor"
      f" {' '.join(f'{q:.1f}' for q in queued)} ms, slept {' '.join(f'{k:.1f}' for k in blocked)} ms")
import os
print(f"load average at the end: {' '.join(f'{l:.1f}' for l in os.getloadavg())} on {os.cpu_count()} processors")
PY
