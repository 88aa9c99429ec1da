#!/usr/bin/env bash
# Installs, builds the release and asan presets and runs every test suite in each, then builds the
# runtime's suite and the job manager's under ThreadSanitizer and runs the suites that use threads;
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
