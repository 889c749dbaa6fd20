#!/usr/bin/env bash
# Sets up, checks the source folders' layering, builds and runs every test; then runs every test
# once more under AddressSanitizer and UndefinedBehaviorSanitizer with leak checks (for the tests
# that open windows, leaks inside the toolkit's own libraries are suppressed: they keep caches
# until the process ends); then the unit tests that need no display under ThreadSanitizer, on a
# build without the toolkit's parts (tests/tsan.supp names the outside libraries whose reports
# are not ours).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/install-deps.sh
jobs=$(nproc)

# The source folders include each other only downwards, in the order src/LAYERS gives.
python3 scripts/include_graph.py --check >/dev/null

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSONDERLANE_SANITIZE=ON \
  -DSONDERLANE_BENCH=OFF >/dev/null
ninja -C build-sanitize
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs" --timeout 900 -L unit -LE display
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS="suppressions=$root/tests/lsan_toolkit.supp" \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs" --timeout 900 -L "display|e2e"

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONDERLANE_TSAN=ON \
  -DSONDERLANE_BENCH=OFF -DSONDERLANE_GUI=OFF >/dev/null
ninja -C build-tsan
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" --timeout 900 -L unit -LE display
