#!/usr/bin/env bash
# The long run of the fuzz targets (fuzz/README.md): builds the fuzz preset, then runs every target
# (or those named) until it has made RUNS executions or run SECONDS, whichever comes first, at most
# JOBS targets at once, each on one core. Each target keeps its corpus in
# build/fuzz/fuzz_long/<name>/corpus between runs, so a second run goes on from the first; findings
# land in build/fuzz/fuzz_long/<name>/findings/. Ends with a line per target (executions, coverage
# and features reached, findings) and a non-zero status when any target found something.
#
#   scripts/fuzz_long.sh [--runs N] [--seconds N] [--jobs N] [name...]
#
# Defaults: 10 000 000 executions or 3600 seconds, and 5 targets at once.
set -uo pipefail
cd "$(dirname "$0")/.."
runs=10000000 seconds=3600 jobs=5
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    --*) echo "$0: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
source scripts/ccache-env.sh
cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j "$jobs" || exit 1

build=build/fuzz
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for binary in "$build"/fuzz/fuzz_*; do names+=("${binary##*/fuzz_}"); done
fi

# One target: its log is build/fuzz/fuzz_long/<name>/log.
run_one() {
  local name=$1 work="$build/fuzz_long/$1"
  mkdir -p "$work"
  bash scripts/fuzz_target.sh long "$build/fuzz/fuzz_$name" "$name" "$build/fuzz_seeds/$name" "$work" "$runs" \
    -max_total_time="$seconds" >"$work/log" 2>&1
}

running=0
for name in "${names[@]}"; do
  if [ ! -x "$build/fuzz/fuzz_$name" ]; then
    echo "$0: no target $name" >&2
    exit 2
  fi
  run_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

status=0
printf '%-12s %12s %8s %8s %s\n' target executions cov ft findings
for name in "${names[@]}"; do
  work="$build/fuzz_long/$name"
  executed=$(sed -nE 's/^stat::number_of_executed_units: ([0-9]+)/\1/p' "$work/log" | tail -1)
  cov=$(grep -oE 'cov: [0-9]+' "$work/log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -oE 'ft: [0-9]+' "$work/log" | tail -1 | cut -d' ' -f2)
  findings=$(find "$work/findings" -type f 2>/dev/null | wc -l)
  [ "$findings" -ne 0 ] && status=1
  printf '%-12s %12s %8s %8s %s\n' "$name" "${executed:-?}" "${cov:-?}" "${ft:-?}" "$findings"
done
exit $status
