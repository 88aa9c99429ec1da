#!/usr/bin/env bash
# Installs, builds the release and asan presets and runs every test suite in each, then builds the
# runtime's suite (the job manager's among it) under ThreadSanitizer and runs the suites that use threads.
# The release preset also runs each benchmark once, briefly, so that none stops building or running.
# Every preset runs even when an earlier one fails; a line per preset and a last line
# "N passed, N failed" sum it up, and the exit status is non-zero when any preset failed.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh || exit 1
source scripts/ccache-env.sh
jobs=$(nproc)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

summaries=()
total_passed=0
total_failed=0
status=0
for preset in release asan tsan; do
  start=$SECONDS
  echo "=== $preset: configure and build ==="
  if cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs"; then
    built=$SECONDS
    echo "=== $preset: tests ==="
    ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$logs/$preset"
    ctest_status=${PIPESTATUS[0]}
    # ctest's own count line: "100% tests passed, 0 tests failed out of 1187".
    read -r failed ran < <(sed -nE 's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/p' "$logs/$preset" | tail -1)
    if [ -z "${ran:-}" ]; then
      failed=1 ran=1
    fi
    passed=$((ran - failed))
    total_passed=$((total_passed + passed))
    total_failed=$((total_failed + failed))
    if [ "$ctest_status" -ne 0 ] || [ "$failed" -ne 0 ]; then
      status=1
      verdict="FAILED"
    else
      verdict="ok"
    fi
    summaries+=("$preset: $verdict, $passed passed, $failed failed; build $((built - start)) s, tests $((SECONDS - built)) s")
  else
    status=1
    total_failed=$((total_failed + 1))
    summaries+=("$preset: FAILED to configure or build after $((SECONDS - start)) s; its tests did not run")
  fi
  unset failed ran
done

if command -v ccache >/dev/null; then
  echo "=== compiler cache ==="
  ccache -s
fi
echo "=== summary ==="
printf '%s\n' "${summaries[@]}"
echo "$total_passed passed, $total_failed failed"
exit $status
