#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the release
# build (unit tests, end-to-end runs of the binary, a short benchmark smoke
# run), the same tests under AddressSanitizer and UBSan, and a short run of
# every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
for preset in release asan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
# The benchmarks must at least run; their figures are read by people, not tests.
./build/release/quellmark_bench --benchmark_min_time=0.01 >/dev/null
# The browser build, played in headless chromium from the score service.
echo "== web"
cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs"
bash tests/web/run.sh build/release/quellmark-server build/web build/web-test
# Every fuzz target for 30 s (clang with ASan and UBSan) on seeds the game writes.
bash scripts/fuzz.sh 30
echo "all tests passed"
