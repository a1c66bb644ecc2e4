#!/bin/bash
# The isolation benchmark in three conditions, one after another: the machine as it is ("quiet"),
# pinned to two processors (taskset -c 0,1), and loaded with LOAD busy processes (12 by default)
# that the benchmark starts itself, so both sides of each round meet the same load. Each run
# prints its rounds, then the summary table lists the three medians per condition.
#
# usage: bench/thumbnails/isolation_conditions.sh ISOLATION_BENCH [ROUNDS (7)]
# LOAD=12, PIN=0,1 (the processors of the pinned run).
set -euo pipefail

bench=$(readlink -f "${1:?usage: isolation_conditions.sh ISOLATION_BENCH [ROUNDS]}")
rounds=${2:-7}
load=${LOAD:-12}
pin=${PIN:-0,1}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

for condition in quiet pinned loaded; do
  case $condition in
    quiet) run=("$bench" "$rounds") ;;
    pinned) run=(taskset -c "$pin" "$bench" "$rounds") ;;
    loaded) run=("$bench" --load "$load" "$rounds") ;;
  esac
  echo "== $condition: ${run[*]}"
  "${run[@]}" 2>&1 | grep -v 'pictures are decoded in-process' | tee "$out/$condition"
done

echo
echo "isolated / in-process, median of per-round ratios ($rounds rounds)"
printf '%-8s %-13s %-8s %-13s %s\n' condition "first screen" scroll "full preview" "processors; load"
for condition in quiet pinned loaded; do
  f=$out/$condition
  ratio() { grep "^$1" "$f" | sed -E 's/.*= ([0-9.]+) .*/\1/'; }
  printf '%-8s %-13s %-8s %-13s %s\n' "$condition" "$(ratio 'first screen')" "$(ratio 'scroll')" \
    "$(ratio 'full preview')" "$(grep '^processors' "$f" | sed 's/^processors: //')"
done
