#!/usr/bin/env bash
# Importing from a camera, side by side: ostrel-cli import from a "Directory Browse" device versus
# `gphoto2 --get-all-files` on the same tree (both through libgphoto2; ostrel-cli also hashes
# every file while streaming it, verifies every copy and records it in the catalog and journal).
# Then the device-copy driver shows the read counts: one download per copied file, and none at all
# for portable-cache hits.
#
# usage: bench/portable/device_import_bench.sh [FILES] [SIZE] [OSTREL_CLI] [PORTABLE_BENCH]
#   FILES           number of files on the card (default 200)
#   SIZE            size of each file, e.g. 4M (default 4M)
#   OSTREL_CLI      the binary to measure (default: $OSTREL_CLI, else ostrel-cli on PATH)
#   PORTABLE_BENCH  the driver built from bench/portable (default: $PORTABLE_BENCH)
# Environment: BENCH_DIR (where the card is made, default $TMPDIR or /tmp), RUNS (default 3).
set -euo pipefail

files=${1:-200}
size_arg=${2:-4M}
cli=${3:-${OSTREL_CLI:-$(command -v ostrel-cli || true)}}
driver=${4:-${PORTABLE_BENCH:-}}
runs=${RUNS:-3}
for tool in gphoto2 numfmt head awk; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done
size=$(numfmt --from=iec "$size_arg")

work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/ostrel-device-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
card="$work/card"
mkdir -p "$card/DCIM/100NIKON" "$card/DCIM/101NIKON"
for ((i = 1; i <= files; i++)); do
  folder=$([[ $((i % 2)) -eq 0 ]] && echo 100NIKON || echo 101NIKON)
  ext=$([[ $((i % 4)) -eq 0 ]] && echo NEF || echo JPG)
  head -c "$size" /dev/urandom > "$(printf '%s/DCIM/%s/DSC_%04d.%s' "$card" "$folder" "$i" "$ext")"
done
total=$((files * size))
echo "card: $files files of $size_arg ($((total / 1000000)) MB) in $card"

now() { date +%s.%N; }
report() { awk -v t="$2" -v b="$total" -v n="$1" 'BEGIN { printf "%-34s %8.3f s  %8.1f MB/s\n", n, t, b / 1e6 / t }'; }

best_gphoto=""
for ((r = 1; r <= runs; r++)); do
  out="$work/gphoto-$r"
  mkdir -p "$out"
  start=$(now)
  (cd "$out" && gphoto2 --quiet --camera "Directory Browse" --port "disk:$card" --get-all-files >/dev/null)
  t=$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')
  [[ -z "$best_gphoto" ]] || awk -v a="$t" -v b="$best_gphoto" 'BEGIN { exit !(a < b) }' && best_gphoto=$t
  rm -rf "$out"
done
report "gphoto2 --get-all-files (best)" "$best_gphoto"

if [[ -n "$cli" && -x "$cli" ]]; then
  path="mtpdir|Directory Browse%0040disk%003A$(printf '%s' "$card" | sed 's|/|%002F|g')|"
  best_cli=""
  for ((r = 1; r <= runs; r++)); do
    home="$work/home-$r"
    mkdir -p "$home/data" "$home/config" "$home/dest"
    start=$(now)
    XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" OSTREL_GPHOTO_DEVICES="Directory Browse@disk:$card" \
      "$cli" import "$path" "$home/dest" --kinds raw,jpeg,video >/dev/null
    t=$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')
    [[ -z "$best_cli" ]] || awk -v a="$t" -v b="$best_cli" 'BEGIN { exit !(a < b) }' && best_cli=$t
    rm -rf "$home"
  done
  report "ostrel-cli import (best)" "$best_cli"
else
  echo "ostrel-cli not given: import run skipped (pass its path as the third argument)"
fi

if [[ -n "$driver" && -x "$driver" ]]; then
  echo "device reads (portable_bench):"
  mkdir -p "$work/driver-dest" "$work/driver-data"
  "$driver" "$card" "$work/driver-dest" "$work/driver-data"
fi
