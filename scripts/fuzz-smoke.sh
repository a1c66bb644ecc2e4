#!/usr/bin/env bash
# Builds the fuzz targets of the picture and video readers with clang and runs each for a few
# seconds from its seed corpus, so a reader that crashes or hangs on a mutated file fails the
# build. The runs are fixed (seed and count), so the same tree always fuzzes the same inputs; the
# time limit only bounds a slow machine.
# Usage: fuzz-smoke.sh [RUNS]   (default 4000 inputs per target; at most 20 s each)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-4000}
cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j2
corpus=build-fuzz/corpus
rm -rf "$corpus"
build-fuzz/make_fuzz_seeds "$corpus" tests/data/samples
mkdir -p "$corpus/formats"
cp tests/data/formats/* "$corpus/formats/"
rm -f "$corpus/formats/README.md"
run() {  # run TARGET CORPUS
  mkdir -p "build-fuzz/found/$1"
  # A copy of the corpus: new inputs found are not kept between runs.
  local work
  work=$(mktemp -d)
  cp -r "$2/." "$work/"
  echo "fuzz: $1, $runs inputs"
  "build-fuzz/$1" "$work" -seed=1 -runs="$runs" -max_total_time=20 -rss_limit_mb=2048 -timeout=20 \
    -artifact_prefix="build-fuzz/found/$1/" -print_final_stats=1 2>&1 | grep -E 'stat::(number_of|peak)|ERROR|SUMMARY' || true
  local status=${PIPESTATUS[0]}
  rm -rf "$work"
  return "$status"
}
run fuzz_exiv2_reader "$corpus/formats"
run fuzz_heif_reader "$corpus/formats"
run fuzz_video_metadata "$corpus/formats"
run fuzz_photo_metadata "$corpus/photo"
run fuzz_embedded_preview "$corpus/photo"
