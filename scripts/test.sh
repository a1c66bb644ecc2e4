#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (window tests under Xvfb), then
# builds the window's lifetime tests with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ and runs them too. Every fuzz target runs for a few seconds in between.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
(cd build && xvfb-run -a -s "-screen 0 1600x1000x24" ctest --output-on-failure -j2 --timeout 900)
bash scripts/fuzz-smoke.sh

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTREL_SANITIZE=ON \
  -DOSTREL_BUILD_BENCH=OFF
cmake --build build-asan -j2 --target sanitized_tests
# Leaks are not checked here: Qt's and the font libraries' process-lifetime allocations drown them.
cd build-asan
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  xvfb-run -a -s "-screen 0 1600x1000x24" ctest --output-on-failure -j2 --timeout 900 -L sanitized
