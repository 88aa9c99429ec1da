#!/usr/bin/env bash
# Installs, builds the release and asan presets and runs every test suite in each, then builds
# every suite that starts a thread (the job manager, the collector's release thread, the render
# thread, the debugger link, sockets and downloads, audio, video, rollback, the runner processes)
# under ThreadSanitizer and runs them.
# The release preset also runs each benchmark once, briefly, so that none stops building or running.
# Last, the fuzz preset builds the fuzz targets under clang and runs each for a fixed number of
# executions from its kept corpus (fuzz/README.md).
# A preset whose tests leave anything in the real home fails.
# Every preset runs even when an earlier one fails; a line per preset and a last line
# "N passed, N failed, N skipped" sum it up (a skipped test is neither passed nor failed), and the
# exit status is non-zero when any preset failed.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh || exit 1
source scripts/ccache-env.sh
jobs=$(nproc)
# Tests wait on threads, sockets and child processes as well as computing: four more at once than
# there are cores keep the cores busy (on 2 cores the release suite took 162 s at -j2, 140 s at -j4
# and 121 s at -j6, the asan suites 157 s at -j4 and 141 s at -j6).
test_jobs=$((jobs + 4))
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# Tests write only into temporary folders of their own: whatever appears in the real home while a
# preset's tests run fails that preset. What tests could write is looked at: files right in the home,
# and the data, config, cache and state folders; the compiler caches' folders are left out, since
# builds (not tests) write there: the one this run uses and the user's default one, which other
# builds on the same machine go on writing while a run with a cache of its own tests.
home_folders=("${XDG_DATA_HOME:-$HOME/.local/share}" "${XDG_CONFIG_HOME:-$HOME/.config}"
              "${XDG_CACHE_HOME:-$HOME/.cache}" "${XDG_STATE_HOME:-$HOME/.local/state}")
default_compiler_cache="${XDG_CACHE_HOME:-$HOME/.cache}/ccache"
compiler_cache=$(ccache -k cache_dir 2>/dev/null || echo "$default_compiler_cache")
written_into_home() {
  local marker=$1 folder
  find "$HOME" -mindepth 1 -maxdepth 1 ! -type d -newer "$marker" -print 2>/dev/null
  for folder in "${home_folders[@]}"; do
    [ -d "$folder" ] || continue
    find "$folder" -mindepth 1 \( -path "$compiler_cache" -o -path "$default_compiler_cache" \) -prune \
      -o -newer "$marker" -print 2>/dev/null
  done
}

# ctest's own count when the JUnit file cannot be read: its line "100% tests passed, 0 tests failed
# out of 1187", less the tests it lists as skipped.
ctest_counts() {
  local ran failed skipped
  read -r failed ran < <(sed -nE 's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/p' "$1" | tail -1)
  [ -n "${ran:-}" ] || return 1
  skipped=$(grep -c '(Skipped)$' "$1" || true)
  echo "$((ran - failed - skipped)) $failed $skipped"
}

summaries=()
total_passed=0
total_failed=0
total_skipped=0
status=0
for preset in release asan tsan fuzz; do
  start=$SECONDS
  echo "=== $preset: configure and build ==="
  if cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs"; then
    built=$SECONDS
    echo "=== $preset: tests ==="
    touch "$logs/home-marker"
    # The JUnit file keeps every test's whole output, which the count below reads.
    ctest --preset "$preset" -j "$test_jobs" --output-junit "$logs/$preset.xml" \
      --test-output-size-passed 4000000 --test-output-size-failed 4000000 2>&1 | tee "$logs/$preset"
    ctest_status=${PIPESTATUS[0]}
    written=$(written_into_home "$logs/home-marker" | sort -u)
    home_note=""
    if [ -n "$written" ]; then
      echo "=== $preset: the tests wrote into the real home ==="
      echo "$written"
      home_note="; $(echo "$written" | wc -l) paths written into the real home"
      ctest_status=1
    fi
    # Google Test's tests, counted inside each CTest test (most CTest tests run several suites).
    read -r passed failed skipped < <(python3 scripts/test_counts.py "$logs/$preset.xml" 2>/dev/null ||
      ctest_counts "$logs/$preset")
    if [ -z "${skipped:-}" ]; then
      passed=0 failed=1 skipped=0
    fi
    total_passed=$((total_passed + passed))
    total_failed=$((total_failed + failed))
    total_skipped=$((total_skipped + skipped))
    if [ -n "$home_note" ]; then
      failed=$((failed + 1))
      total_failed=$((total_failed + 1))
    fi
    if [ "$ctest_status" -ne 0 ] || [ "$failed" -ne 0 ]; then
      status=1
      verdict="FAILED"
    else
      verdict="ok"
    fi
    summaries+=("$preset: $verdict, $passed passed, $failed failed, $skipped skipped$home_note; build $((built - start)) s, tests $((SECONDS - built)) s")
  else
    status=1
    total_failed=$((total_failed + 1))
    summaries+=("$preset: FAILED to configure or build after $((SECONDS - start)) s; its tests did not run")
  fi
  unset passed failed skipped
done

if command -v ccache >/dev/null; then
  echo "=== compiler cache ==="
  ccache -s
fi
echo "=== summary ==="
printf '%s\n' "${summaries[@]}"
echo "$total_passed passed, $total_failed failed, $total_skipped skipped"
exit $status
