#!/usr/bin/env bash
# The interpreter's four loops (bench/bench_interpreter_loops.cpp: calls, a built-in call,
# s = s + i, struct literals) beside lua5.4 running the same loops, in one interleaved run: each
# round runs every loop once on each side, the side that goes first alternating from round to
# round, so that a change in the machine's load reaches both. Prints each round, each loop's
# median time on each side and the median of the rounds' ratios (Lua's time / ours: 1 or more is
# as fast as Lua or faster), then the same loops with a debugger attached and with the profiler on
# beside the plain ones (the three in turn, as many rounds), and with QN_LOOP_INSTRUCTIONS=1 the instructions a round of each loop
# takes on each side under callgrind (the difference of two runs of different lengths, so start-up
# and the first round's preparation cancel out), which a loaded host does not disturb.
#
# Usage: bench/interpreter_loops.sh [build folder]   QN_LOOP_PAIRS=7 (default) rounds;
#        QN_BENCH_CORE pins both sides to that processor.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/release}
PROGRAM=$BUILD/bench_interpreter_loops
PAIRS=${QN_LOOP_PAIRS:-7}
PIN=()
[ -n "${QN_BENCH_CORE:-}" ] && PIN=(taskset -c "$QN_BENCH_CORE")
command -v lua5.4 >/dev/null || { echo "needs lua5.4 (scripts/install-deps.sh)"; exit 1; }
[ -x "$PROGRAM" ] || { echo "needs $PROGRAM (a release build with benchmarks)"; exit 1; }

# The same loops in Lua, written as the bytecode runs them (while loops over reals, locals, the
# count as the chunk's argument; the literals a frame of 1,000 at a time, as the game makes them);
# each prints its loop's time in ms and the result it checks.
lua_source() {
    local body
    case $1 in
        LoopCalls) body='local function add(a, b) return a + b end
            local s, i = 0.0, 0.0 while i < n do s = add(s, i) i = i + 1.0 end' ;;
        LoopBuiltinAbs) body='local abs = math.abs
            local s, i = 0.0, 0.0 while i < n do s = s + abs(i - 5000000.0) i = i + 1.0 end' ;;
        LoopSum) body='local s, i = 0.0, 0.0 while i < n do s = s + i i = i + 1.0 end' ;;
        LoopStructLiterals) body='local ring = {}
            local function frame(start, count)
                local i, n = start, start + count while i < n do ring[i % 10000] = {x = i, y = -i} i = i + 1.0 end
            end
            local start = 0.0 while start < n do frame(start, math.min(1000.0, n - start)) start = start + 1000.0 end
            local s, k = 0.0, 0.0 while k < 10000 do s = s + ring[k].x k = k + 1.0 end' ;;
    esac
    echo "local n = tonumber(arg[1]) local t0 = os.clock() $body
        io.write(string.format('%.3f %.17g\\n', (os.clock() - t0) * 1000, s))"
}
lua_loop() { "${PIN[@]}" lua5.4 -e "$(lua_source "$1")" - "$2" </dev/null; }
rounds_of() { case $1 in LoopStructLiterals) echo 1000000 ;; *) echo 10000000 ;; esac; }
# One run of one of our benchmarks: its time per loop in ms (CPU).
ours() {
    "${PIN[@]}" "$PROGRAM" --benchmark_filter="^BM_$1\$" --benchmark_min_time=0 --benchmark_format=json 2>/dev/null |
        python3 -c 'import json, sys; print("%.3f" % json.load(sys.stdin)["benchmarks"][0]["cpu_time"])'
}

LOOPS=(LoopCalls LoopBuiltinAbs LoopSum LoopStructLiterals)
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for r in $(seq "$PAIRS"); do
    for loop in "${LOOPS[@]}"; do
        if ((r % 2)); then
            a=$(ours "$loop"); b=$(lua_loop "$loop" "$(rounds_of "$loop")" | cut -d' ' -f1)
        else
            b=$(lua_loop "$loop" "$(rounds_of "$loop")" | cut -d' ' -f1); a=$(ours "$loop")
        fi
        echo "$r $loop $a $b"
    done
done | tee /dev/stderr | python3 -c '
import sys
rows = {}
for line in sys.stdin:
    r, loop, ours, lua = line.split()
    rows.setdefault(loop, []).append((float(ours), float(lua)))
median = lambda v: sorted(v)[len(v) // 2]
print("%-22s %12s %12s %8s   (ms a loop, medians of %d rounds; ratio: median of the rounds\x27 Lua / ours)"
      % ("", "ours", "lua5.4", "ratio", max(map(len, rows.values()))))
for loop, pairs in rows.items():
    print("%-22s %12.1f %12.1f %8.2f" % (loop, median([o for o, _ in pairs]), median([l for _, l in pairs]),
                                        median([l / o for o, l in pairs])))'
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "--- with a debugger attached and with the profiler on, beside the plain loops (ms a loop, CPU; medians of"
echo "    $PAIRS rounds of the three in turn, each ratio the median of the rounds' ratios)"
for loop in "${LOOPS[@]}"; do
    for r in $(seq "$PAIRS"); do
        echo "$(ours "$loop") $(ours "${loop}_Debugger") $(ours "${loop}_Profiler")"
    done | python3 -c 'import sys
rows = [tuple(map(float, line.split())) for line in sys.stdin]
median = lambda v: sorted(v)[len(v) // 2]
p, d, f = (median([row[k] for row in rows]) for k in range(3))
print("%-22s plain %9.1f   debugger %9.1f (%.2fx)   profiler %9.1f (%.2fx)" % (sys.argv[1], p, d,
      median([row[1] / row[0] for row in rows]), f, median([row[2] / row[0] for row in rows])))' "$loop"
done

if [ "${QN_LOOP_INSTRUCTIONS:-0}" != 0 ]; then
    command -v valgrind >/dev/null || { echo "needs valgrind for the instruction counts"; exit 1; }
    # Instructions of a whole process under callgrind. Its fair scheduling runs the collector's
    # release thread in turn with the loop, as a free core does: left to run whenever, it lagged
    # by a different amount each run, and the literals' count moved by a third from run to run.
    irs() { valgrind --tool=callgrind --fair-sched=yes --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null | sed -n 's/.*Collected : //p'; }
    echo "--- instructions a round (callgrind: the runs of 400 k and 200 k rounds apart, divided by 200 k)"
    for loop in "${LOOPS[@]}"; do
        o2=$(QN_LOOP_ROUNDS=400000 irs "$PROGRAM" --benchmark_filter="^BM_$loop\$" --benchmark_min_time=0)
        o1=$(QN_LOOP_ROUNDS=200000 irs "$PROGRAM" --benchmark_filter="^BM_$loop\$" --benchmark_min_time=0)
        l2=$(irs lua5.4 -e "$(lua_source "$loop")" - 400000)
        l1=$(irs lua5.4 -e "$(lua_source "$loop")" - 200000)
        python3 -c 'import sys
name = sys.argv[1]; o2, o1, l2, l1 = (int(v.replace(",", "")) for v in sys.argv[2:])
o, l = (o2 - o1) / 200000, (l2 - l1) / 200000
print("%-22s ours %8.1f   lua5.4 %8.1f   ratio %.2f (Lua / ours)" % (name, o, l, l / o))' "$loop" "$o2" "$o1" "$l2" "$l1"
    done
fi
