#!/usr/bin/env bash
# Every comparison with a peer, one after another in one run, each with the load average before it:
#   - LÖVE: start-up, peak RSS and the idle menu (bench/love_start_idle.sh), the empty frame,
#     sprites and text (bench/love_compare.sh, five rounds and each figure's median of them),
#     particles (bench/love_particles.sh);
#   - the compiled call and the built-in call beside the LuaJIT interpreter, with the calling
#     contract's floor in plain C++ (bench_kit), and struct literals and member writes beside Lua 5.4
#     (bench_gc), in rounds that run every side once each (bench/script_peers.sh);
#   - the physics step inside a game beside raw Box2D stepping the same world, in pairs taken in
#     turn so that a change in the machine's load reaches both sides (bench_physics_game);
#   - a drive-room frame profiled beside the same frame not, in pairs likewise (bench_profiler);
#   - the mixer beside its plain loop doing the same work (bench_audio).
# The machine may be shared: the ratios of one run are the figures, each side's own time is not.
# Needs what the LÖVE scripts need (xvfb, love) and a release build with benchmarks.
#
# Usage: bench/peers.sh [build folder]     QN_BENCH_CORE=8 (default) pins the single-thread
#        benchmarks; QN_BENCH_PAIRS=11 (default) physics pairs; QN_BENCH_ROUNDS_OF_CALLS=7 (default)
#        rounds of the calls and the literals.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/release}
CORE=${QN_BENCH_CORE:-8}
PAIRS=${QN_BENCH_PAIRS:-11}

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
# Pairs of (ours, the peer's) taken in turn, the side that runs first alternating, so that a host
# whose speed drifts within a pair does not always slow the same side; prints each pair, the median
# ratio peer / ours, and the ratio of each side's fastest run (the run the machine disturbed least;
# on a host whose slow and fast minutes take turns a pair can straddle them).
pairs() {
    local ours=$2 peer=$3 i a b
    for i in $(seq "$PAIRS"); do
        if ((i % 2)); then
            a=$(one "$1" "$ours")
            b=$(one "$1" "$peer")
        else
            b=$(one "$1" "$peer")
            a=$(one "$1" "$ours")
        fi
        echo "$a $b"
    done | python3 -c '
import sys
rows = [tuple(map(float, l.split())) for l in sys.stdin if l.strip()]
for a, b in rows: print("  ours %10.1f   peer %10.1f   ratio %.3f" % (a, b, b / a))
r = sorted(b / a for a, b in rows)
print("  median ratio %.3f (peer time / ours: above 1 is faster than the peer)" % r[len(r) // 2])
print("  fastest runs: ours %.1f, peer %.1f, ratio %.3f" % (min(a for a, _ in rows), min(b for _, b in rows),
                                                      min(b for _, b in rows) / min(a for a, _ in rows)))'
}

load "start-up and idle"
bash bench/love_start_idle.sh "$BUILD"
load "frames beside LÖVE"
frames=$(QN_BENCH_ROUNDS=${QN_BENCH_ROUNDS:-5} bash bench/love_compare.sh "$BUILD")
echo "$frames"
# Each figure's median over the rounds, as the other comparisons sum up theirs, and how far ahead
# ours is (above 1: ahead; a count of sprites is ahead when larger, a time when smaller).
echo "$frames" | python3 -c '
import sys
rows = {}
for line in sys.stdin:
    parts = line[36:].split()
    if "round" in line or len(parts) != 2: continue
    try: ours, love = float(parts[0]), float(parts[1])
    except ValueError: continue
    rows.setdefault(line[:36].strip(), []).append((ours, love))
median = lambda v: sorted(v)[len(v) // 2]
print("%-36s %12s %12s   medians of %d rounds, ours ahead by" % ("", "runner", "LÖVE", max(map(len, rows.values()), default=0)))
for label, pairs in rows.items():
    ours, love = median([o for o, _ in pairs]), median([l for _, l in pairs])
    ahead = ours / love if "sprites at 60 fps" in label else love / ours
    shown = lambda v: "%12d" % v if v == int(v) else "%12.3f" % v
    print("%-36s %s %s   %.2f" % (label, shown(ours), shown(love), ahead))'
load "particles beside LÖVE"
bash bench/love_particles.sh "$BUILD"
bash bench/script_peers.sh "$BUILD"
load "1,000 boxes, 600 frames drawn, beside raw Box2D stepping the same world (CPU ms)"
pairs bench_physics_game BM_Game1000Boxes600Frames BM_BareSameWorld1000Boxes600Frames
load "the same with collision events for every pair"
pairs bench_physics_game BM_Game1000Boxes600FramesWithCollisionEvents BM_BareSameWorld1000Boxes600FramesOfTheEventGame
load "a drive-room frame profiled beside the same frame not (CPU µs; goal: the ratio at least 0.97)"
pairs bench_profiler BM_DriveRoomFrame_ProfilerOn/iterations:300 BM_DriveRoomFrame_ProfilerOff/iterations:300
load "the mixer beside its plain loop, 64 voices a block (CPU µs, median of 5)"
medians bench_audio 'MixSixtyFourVoices|PlainLoopSixtyFourVoices'
