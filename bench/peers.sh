#!/usr/bin/env bash
# Every comparison with a peer, one after another in one run, each with the load average before it:
#   - LÖVE: start-up, peak RSS and the idle menu (bench/love_start_idle.sh), the empty frame,
#     sprites and text (bench/love_compare.sh, three rounds), particles (bench/love_particles.sh);
#   - the compiled call and the built-in call beside the LuaJIT interpreter, with the calling
#     contract's floor in plain C++ (bench_kit), and struct literals beside Lua 5.4 (bench_gc);
#   - the physics step inside a game beside raw Box2D stepping the same world, in pairs taken in
#     turn so that a change in the machine's load reaches both sides (bench_physics_game);
#   - the mixer beside its plain loop doing the same work (bench_audio).
# The machine may be shared: the ratios of one run are the figures, each side's own time is not.
# Needs what the LÖVE scripts need (xvfb, love) and a release build with benchmarks.
#
# Usage: bench/peers.sh [build folder]     QN_BENCH_CORE=8 (default) pins the single-thread
#        benchmarks; QN_BENCH_PAIRS=7 (default) physics pairs.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/release}
CORE=${QN_BENCH_CORE:-8}
PAIRS=${QN_BENCH_PAIRS:-7}

load() { echo "--- $1 (load before: $(cut -d' ' -f1-3 /proc/loadavg))"; }
# "<name> <cpu time>" for each benchmark of the binary that the filter names, repeated, medians.
medians() {
    taskset -c "$CORE" "$BUILD/$1" --benchmark_filter="$2" --benchmark_repetitions="${3:-5}" \
        --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null |
        python3 -c '
import json, sys
for b in json.load(sys.stdin)["benchmarks"]:
    if b.get("aggregate_name") == "median":
        print("%-60s %10.3f %s" % (b["run_name"], b["cpu_time"], b["time_unit"]))'
}
# The CPU time of one run of one benchmark, exactly named.
one() {
    taskset -c "$CORE" "$BUILD/$1" --benchmark_filter="^$2\$" --benchmark_format=json 2>/dev/null |
        python3 -c 'import json, sys; print(json.load(sys.stdin)["benchmarks"][0]["cpu_time"])'
}
# Pairs of (ours, the peer's) taken in turn; prints each pair and the median ratio peer / ours.
pairs() {
    local ours=$2 peer=$3 i a b
    for i in $(seq "$PAIRS"); do
        a=$(one "$1" "$ours")
        b=$(one "$1" "$peer")
        echo "$a $b"
    done | python3 -c '
import sys
rows = [tuple(map(float, l.split())) for l in sys.stdin if l.strip()]
for a, b in rows: print("  ours %10.1f   peer %10.1f   ratio %.3f" % (a, b, b / a))
r = sorted(b / a for a, b in rows)
print("  median ratio %.3f (peer time / ours: above 1 is faster than the peer)" % r[len(r) // 2])'
}

load "start-up and idle"
bash bench/love_start_idle.sh "$BUILD"
load "frames beside LÖVE"
QN_BENCH_ROUNDS=${QN_BENCH_ROUNDS:-3} bash bench/love_compare.sh "$BUILD"
load "particles beside LÖVE"
bash bench/love_particles.sh "$BUILD"
load "calls: s = f(s, i) and s += abs(i - 5e6), ms per 10 M (CPU, median of 5)"
medians bench_kit 'Loop(ScriptCall|BuiltinAbs)$|LuaJitInterpreterLoop|PlainLoopCallThroughTheContract'
load "1 M two-member struct literals keeping the last 10,000 (CPU, median of 5)"
medians bench_gc 'KitStructLiterals|Lua54StructLiterals'
load "1,000 boxes, 600 frames drawn, beside raw Box2D stepping the same world (CPU ms)"
pairs bench_physics_game BM_Game1000Boxes600Frames BM_BareSameWorld1000Boxes600Frames
load "the same with collision events for every pair"
pairs bench_physics_game BM_Game1000Boxes600FramesWithCollisionEvents BM_BareSameWorld1000Boxes600FramesOfTheEventGame
load "the mixer beside its plain loop, 64 voices a block (CPU µs, median of 5)"
medians bench_audio 'MixSixtyFourVoices|PlainLoopSixtyFourVoices'
