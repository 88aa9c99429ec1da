#!/usr/bin/env bash
# Installs, builds the release and asan presets and runs every test suite in each, then builds the
# runtime's, start-up's and network's tests under ThreadSanitizer and runs the suites that use
# threads (the job manager lives in start-up, the HTTP client's transfer thread in network);
# non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
for preset in release asan tsan; do
  echo "=== $preset: configure and build ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset: tests ==="
  ctest --preset "$preset" -j "$jobs"
done
