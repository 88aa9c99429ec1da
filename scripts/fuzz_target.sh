#!/usr/bin/env bash
# Runs one fuzz target for a number of executions. ctest's short run of every target in the fuzz
# preset and each target of scripts/fuzz_long.sh come through here.
#
#   scripts/fuzz_target.sh short|long BINARY NAME SEEDS WORK RUNS [libFuzzer flags...]
#
# Inputs come from the seeds the build wrote (SEEDS), the kept regression inputs of
# fuzz/NAME/regressions and WORK/corpus, where libFuzzer adds each input that reached new code;
# fuzz/NAME/NAME.dict is its dictionary when there is one. A short run starts WORK/corpus empty and
# fixes the random seed, so it repeats; a long run keeps what earlier runs found. A finding (a
# crash, a sanitizer report, a leak, a time-out, one allocation over 512 MiB, more than 2 GiB in
# use) is written to WORK/findings/ and the status is non-zero. HOME and the XDG folders point
# into WORK; the target's own private folder lies under /dev/shm when the caller names no TMPDIR.
set -euo pipefail
if [ $# -lt 6 ]; then
  echo "usage: $0 short|long BINARY NAME SEEDS WORK RUNS [libFuzzer flags...]" >&2
  exit 2
fi
mode=$1 binary=$2 name=$3 seeds=$4 work=$5 runs=$6
shift 6
source_dir="$(cd "$(dirname "$0")/.." && pwd)"

flags=(-runs="$runs" -timeout=25 -rss_limit_mb=2048 -malloc_limit_mb=512 -artifact_prefix="$work/findings/" -print_final_stats=1)
case "$mode" in
  short) rm -rf "$work/corpus"; flags+=(-seed=1) ;;
  long) ;;
  *) echo "$0: the mode is short or long, not $mode" >&2; exit 2 ;;
esac
mkdir -p "$work/corpus" "$work/findings" "$work/home"
dict="$source_dir/fuzz/$name/$name.dict"
[ -f "$dict" ] && flags+=(-dict="$dict")
corpora=("$work/corpus" "$seeds")
[ -d "$source_dir/fuzz/$name/regressions" ] && corpora+=("$source_dir/fuzz/$name/regressions")

export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
  XDG_CACHE_HOME="$work/home/cache"
# The private folder a target makes for the files its loaders read and write lies in memory where
# the system has a memory file system: on a disk's, the archive each input writes over the last one
# was written back to the disk, most of an input's cost.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
exec "$binary" "${flags[@]}" "$@" "${corpora[@]}"
