#!/usr/bin/env bash
# Verified copy pass (CopyBatch) against cp -r of the same synthetic card, side by side, as ratios.
# Usage: bench/copy/copy_bench.sh [card size in MiB, default 512] [build folder, default build-bench]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
size=${1:-512}
build=${2:-$root/build-bench}
if [ ! -x "$build/bench/copy/copy_bench" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_BUILD_UI=OFF -DOSTREL_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --target copy_bench -j2 >/dev/null
fi
json=$(mktemp)
trap 'rm -f "$json"' EXIT
OSTREL_BENCH_CARD_MB=$size "$build/bench/copy/copy_bench" --benchmark_format=console \
  --benchmark_out="$json" --benchmark_out_format=json
python3 - "$json" <<'PY'
import json, sys
runs = {b["name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("run_type", "iteration") == "iteration" and "error_occurred" not in b}
def t(name): return next((v for k, v in runs.items() if k.startswith(name)), None)
print()
for state in ("cold:0", "cold:1"):
    ours = t(f"BM_CopyBatchVerified/{state}")
    cps = t(f"BM_CpThenSync/{state}")
    cp = t(f"BM_CpOnly/{state}")
    label = "cold card" if state.endswith("1") else "warm card"
    if ours and cps:
        print(f"{label}: CopyBatch (verified) / (cp -r && sync) = {ours / cps:.2f}   "
              f"CopyBatch / cp -r = {ours / cp:.2f}   (goal: first ratio <= 1.5)")
PY
