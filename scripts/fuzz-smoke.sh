#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/, with clang) in build-fuzz/ and runs each for a few seconds
# on the generated seeds: a quick check that every harness still builds and runs clean. The long
# campaigns are run by hand (see fuzz/CMakeLists.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-5}
cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j2
build-fuzz/make_fuzz_seeds build-fuzz/corpus tests/data/samples
# Other cameras' and phones' files for the raw/HEIF metadata, HEIF picture and video readers.
mkdir -p build-fuzz/corpus/formats
find tests/data/formats -maxdepth 1 -type f ! -name '*.md' -exec cp {} build-fuzz/corpus/formats/ \;
# Files the long campaigns found stay in the seeds, so every run tries them again.
find tests/data/hostile -maxdepth 1 -type f ! -name '*.md' -exec cp {} build-fuzz/corpus/formats/ \;
declare -A corpus=(
  [fuzz_photo_metadata]=photo [fuzz_embedded_preview]=photo [fuzz_embedded_thumbnail]=photo [fuzz_exif_segment]=photo
  [fuzz_jpeg_hash]=jpeg [fuzz_decode_list]=list [fuzz_decode_path_field]=path [fuzz_cache_index]=index
  [fuzz_display_decode]=display [fuzz_pixel_transforms]=pixels [fuzz_still_decode]=still
  [fuzz_png_text]=pngtext [fuzz_folder_names]=names
  [fuzz_exiv2_reader]=formats [fuzz_heif_reader]=formats [fuzz_video_metadata]=formats [fuzz_movie_header]=formats
  [fuzz_x3f_reader]=formats
)
# Every target built must have its seeds here, and every target named here must have been built:
# a harness that silently drops out of the smoke run is a harness nobody runs.
for built in build-fuzz/fuzz_*; do
  [ -x "$built" ] || continue
  name=$(basename "$built")
  [ -n "${corpus[$name]:-}" ] || { echo "fuzz-smoke: no seeds named for $name" >&2; exit 1; }
done
for target in "${!corpus[@]}"; do
  [ -x "build-fuzz/$target" ] || { echo "fuzz-smoke: $target was not built" >&2; exit 1; }
  work=$(mktemp -d)
  cp -r "build-fuzz/corpus/${corpus[$target]}/." "$work/"
  echo "== $target (${seconds}s)"
  (cd "$work" && "$OLDPWD/build-fuzz/$target" . -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    2>&1 | tail -n 2)
  rm -rf "$work"
done
