#!/usr/bin/env bash
# The interpreter's loops (bench/bench_interpreter_loops.cpp: calls of functions of the shapes games
# write, a built-in call, s = s + i, struct literals) beside lua5.4 and the LuaJIT interpreter
# (luajit -joff) running the same loops, in one interleaved run: each round runs every loop once on
# each side, the side that goes first turning from round to round, so that a change in the
# machine's load reaches all. Prints each round, each loop's median time and range on each side and
# the median of the rounds' ratios (Lua's time / ours: 1 or more is as fast as Lua or faster), then
# the same loops with a debugger attached and with the profiler on beside the plain ones (the three
# in turn, as many rounds), and with QN_LOOP_INSTRUCTIONS=1 the instructions a round of each loop
# takes on each side under callgrind (the difference of two runs of different lengths, so start-up
# and the first round's preparation cancel out), which a loaded host does not disturb.
#
# Usage: bench/interpreter_loops.sh [build folder]   QN_LOOP_PAIRS=7 (default) rounds;
#        QN_BENCH_CORE pins every side to that processor; QN_LOOPS="CallFib CallLocal" runs those
#        loops alone.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/release}
PROGRAM=$BUILD/bench_interpreter_loops
PAIRS=${QN_LOOP_PAIRS:-7}
PIN=()
[ -n "${QN_BENCH_CORE:-}" ] && PIN=(taskset -c "$QN_BENCH_CORE")
command -v lua5.4 >/dev/null || { echo "needs lua5.4 (scripts/install-deps.sh)"; exit 1; }
command -v luajit >/dev/null || { echo "needs luajit (scripts/install-deps.sh)"; exit 1; }
[ -x "$PROGRAM" ] || { echo "needs $PROGRAM (a release build with benchmarks)"; exit 1; }

# The same loops in Lua, written as the bytecode runs them (while loops over reals, locals, the
# count as the chunk's argument; the literals a frame of 1,000 at a time, as the game makes them);
# each prints its loop's time in ms and the result it checks. Both peers run the same text.
lua_source() {
    local body
    case $1 in
        LoopCalls) body='local function add(a, b) return a + b end
            local s, i = 0.0, 0.0 while i < n do s = add(s, i) i = i + 1.0 end' ;;
        CallLocal) body='local function f(a, b) local t = a + b return t end
            local s, i = 0.0, 0.0 while i < n do s = f(s, i) i = i + 1.0 end' ;;
        CallRenamed) body='local function g(a, b) local total = a + b return total end
            local s, i = 0.0, 0.0 while i < n do s = g(s, i) i = i + 1.0 end' ;;
        CallBranch) body='local function f(a, b) if a > b then return a end return b end
            local s, i = 0.0, 0.0 while i < n do s = f(s, i) i = i + 1.0 end' ;;
        CallThree) body='local function f(a, b, c) local x = a + 1 local y = b * 2 local z = c - 1 return x + y + z end
            local s, i = 0.0, 0.0 while i < n do s = f(s, i, 1) i = i + 1.0 end' ;;
        CallMethod) body='local o = {k = 1.0} function o:m(a) return self.k + a end
            local s, i = 0.0, 0.0 while i < n do s = o:m(s) i = i + 1.0 end' ;;
        CallFib) body='local function fib(k) if k < 2 then return k end return fib(k - 1) + fib(k - 2) end
            local rounds = math.max(1, math.floor(n / 625000))
            local s, i = 0.0, 0.0 while i < rounds do s = s + fib(27) i = i + 1.0 end' ;;
        CallShortLoop) body='local function f(a, b) local t = b local j = 0 while j < 4 do t = t + a j = j + 1 end return t end
            local s, i = 0.0, 0.0 while i < n do s = f(i, s) i = i + 1.0 end' ;;
        CallTwoLocals) body='local function f(a, b) local d = a - b local e = d * 2 return e + b end
            local s, i = 0.0, 0.0 while i < n do s = f(i, s) i = i + 1.0 end' ;;
        CallIfElse) body='local function f(a, b) if a < 1000 then return a + b else return b - a end end
            local s, i = 0.0, 0.0 while i < n do s = f(s, i) i = i + 1.0 end' ;;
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
jit_loop() { "${PIN[@]}" luajit -joff -e "$(lua_source "$1")" - "$2" </dev/null; }
rounds_of() { case $1 in LoopStructLiterals) echo 1000000 ;; *) echo 10000000 ;; esac; }
# One run of one of our benchmarks: its time per loop in ms (CPU).
ours() {
    "${PIN[@]}" "$PROGRAM" --benchmark_filter="^BM_$1\$" --benchmark_min_time=0 --benchmark_format=json 2>/dev/null |
        python3 -c 'import json, sys; print("%.3f" % json.load(sys.stdin)["benchmarks"][0]["cpu_time"])'
}

# The loops whose every call is a function of its own kind, then the other loops.
CALLS=(LoopCalls CallLocal CallRenamed CallBranch CallThree CallMethod CallFib CallShortLoop CallTwoLocals CallIfElse)
read -r -a LOOPS <<<"${QN_LOOPS:-${CALLS[*]} LoopBuiltinAbs LoopSum LoopStructLiterals}"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for r in $(seq "$PAIRS"); do
    for loop in "${LOOPS[@]}"; do
        n=$(rounds_of "$loop")
        # The three sides in turn, each round starting one further along.
        for k in 0 1 2; do
            case $(((r + k) % 3)) in
                0) a=$(ours "$loop") ;;
                1) b=$(lua_loop "$loop" "$n" | cut -d' ' -f1) ;;
                2) j=$(jit_loop "$loop" "$n" | cut -d' ' -f1) ;;
            esac
        done
        echo "$r $loop $a $b $j $(cut -d' ' -f1 /proc/loadavg)"
    done
done | tee /dev/stderr | python3 -c '
import sys
rows, loads = {}, []
for line in sys.stdin:
    r, loop, ours, lua, jit, load = line.split()
    rows.setdefault(loop, []).append((float(ours), float(lua), float(jit)))
    loads.append(float(load))
median = lambda v: sorted(v)[len(v) // 2]
span = lambda v: "%.1f-%.1f" % (min(v), max(v))
print("%-20s %22s %22s %18s %22s   (ms a loop, medians of %d rounds and ranges; ratio: median and range of"
      " the rounds\x27 Lua / ours)" % ("", "ours", "lua5.4", "Lua / ours", "luajit -joff", max(map(len, rows.values()))))
for loop, runs in rows.items():
    o, l, j = ([run[k] for run in runs] for k in range(3))
    ratios = [run[1] / run[0] for run in runs]
    print("%-20s %8.1f (%12s) %8.1f (%12s) %5.2f (%10s) %8.1f (%12s)" % (loop, median(o), span(o), median(l), span(l),
          median(ratios), "%.2f-%.2f" % (min(ratios), max(ratios)), median(j), span(j)))
print("load (1 min) over the rounds: %.1f-%.1f" % (min(loads), max(loads)))'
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
    echo "--- instructions a round (callgrind: the runs of 400 k and 200 k rounds apart, divided by 200 k;"
    echo "    CallFib: of two fib(27) and one apart, divided by its 635,621 calls)"
    for loop in "${LOOPS[@]}"; do
        long=400000 short=200000 per=200000
        [ "$loop" = CallFib ] && long=1250000 short=625000 per=635621
        o2=$(QN_LOOP_ROUNDS=$long irs "$PROGRAM" --benchmark_filter="^BM_$loop\$" --benchmark_min_time=0)
        o1=$(QN_LOOP_ROUNDS=$short irs "$PROGRAM" --benchmark_filter="^BM_$loop\$" --benchmark_min_time=0)
        l2=$(irs lua5.4 -e "$(lua_source "$loop")" - "$long")
        l1=$(irs lua5.4 -e "$(lua_source "$loop")" - "$short")
        python3 -c 'import sys
name = sys.argv[1]; per = int(sys.argv[2]); o2, o1, l2, l1 = (int(v.replace(",", "")) for v in sys.argv[3:])
o, l = (o2 - o1) / per, (l2 - l1) / per
print("%-22s ours %8.1f   lua5.4 %8.1f   ratio %.2f (Lua / ours)" % (name, o, l, l / o))' "$loop" "$per" "$o2" "$o1" "$l2" "$l1"
    done
fi
