#!/usr/bin/env bash
# The kit's script forms beside the scripting peers:
#   - calls: `s = f(s, i)` with f(a, b) = a + b in the value form, the plain form and written by hand
#     without the mark, and `s += abs(i - 5e6)`, beside the LuaJIT interpreter (its compiler off),
#     with the calling contract's floor in plain C++ (bench_kit);
#   - 1 M two-member structs keeping the last 10,000: literals and members written one by one, each
#     beside Lua 5.4 written the same way and beside its literal (bench_gc; the kit's time is the
#     process's, its release thread included, and then the game thread's alone), with a collector
#     step every 1,000 structs (steps that may each spend their whole budget) and every 10,000;
#   - steps: the same literals made 1,000 a frame in a Step event over 1,000 frames of a running game,
#     compiled through the kit and in bytecode, beside Lua 5.4 making them in a function called once
#     a frame (bench_step_structs; the process's CPU on both sides).
# In rounds: every benchmark of a comparison runs once a round, one at a time, in the opposite order
# every other round, so that a change in the machine's load reaches each side alike and no side
# always goes first. Prints each benchmark's median and range, and for each "peer,ours" pair the
# median of the rounds' ratios peer time / ours (above 1: ours is faster) with their range.
# The machine may be shared: the ratios are the figures, each side's own time is not.
#
# Usage: bench/script_peers.sh [build folder]     QN_BENCH_CORE=8 (default) pins the benchmarks;
#        QN_BENCH_ROUNDS_OF_CALLS=7 (default) rounds; QN_BENCH_PART=calls, steps or structs runs that part alone.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/release}
CORE=${QN_BENCH_CORE:-8}

load() { echo "--- $1 (load before: $(cut -d' ' -f1-3 /proc/loadavg))"; }
# rounds <binary> <filter> <peer,ours>...
rounds() {
    local binary=$1 filter=$2 r name
    shift 2
    local names
    mapfile -t names < <("$BUILD/$binary" --benchmark_filter="$filter" --benchmark_list_tests)
    for r in $(seq "${QN_BENCH_ROUNDS_OF_CALLS:-7}"); do
        local order=("${names[@]}")
        if ((r % 2 == 0)); then
            order=()
            for ((i = ${#names[@]} - 1; i >= 0; --i)); do order+=("${names[i]}"); done
        fi
        for name in "${order[@]}"; do
            taskset -c "$CORE" "$BUILD/$binary" --benchmark_filter="^${name}\$" --benchmark_format=json 2>/dev/null
        done | python3 -c '
import json, sys
# One JSON document per run, one after another: the round as one line of name and time.
text, decoder, times, at = sys.stdin.read(), json.JSONDecoder(), {}, 0
while at < len(text):
    while at < len(text) and text[at].isspace(): at += 1
    if at >= len(text): break
    document, at = decoder.raw_decode(text, at)
    for b in document["benchmarks"]: times[b["run_name"]] = b["cpu_time"]
print(json.dumps(times))'
    done | python3 -c '
import json, sys
rounds = [json.loads(l) for l in sys.stdin if l.strip()]
median = lambda v: sorted(v)[len(v) // 2]
for name in rounds[0]:
    times = [r[name] for r in rounds]
    print("%-64s %9.2f ms  (%.1f .. %.1f)" % (name, median(times), min(times), max(times)))
for pair in sys.argv[1:]:
    peer, ours = pair.split(",")
    ratios = [r[peer] / r[ours] for r in rounds]
    print("  %s / %s: median ratio %.2f (%.2f .. %.2f over %d rounds)" %
          (peer, ours, median(ratios), min(ratios), max(ratios), len(ratios)))' "$@"
}

PART=${QN_BENCH_PART:-all}
if [[ $PART == all || $PART == calls ]]; then
load "calls: s = f(s, i) and s += abs(i - 5e6), ms per 10 M (CPU, medians of rounds)"
rounds bench_kit 'Loop(ScriptCall|ScriptCallPlainForm|ScriptCallWithoutTheMark|Builtin[A-Za-z]+)$|LuaJitInterpreterLoop|PlainLoopCallThroughTheContract' \
    BM_LuaJitInterpreterLoopCall,BM_KitLoopScriptCall \
    BM_LuaJitInterpreterLoopCall,BM_KitLoopScriptCallPlainForm \
    BM_LuaJitInterpreterLoopCall,BM_KitLoopScriptCallWithoutTheMark \
    BM_LuaJitInterpreterLoopAbs,BM_KitLoopBuiltinAbs \
    BM_LuaJitInterpreterLoopSqrt,BM_KitLoopBuiltinSqrt \
    BM_LuaJitInterpreterLoopMax,BM_KitLoopBuiltinMax \
    BM_LuaJitInterpreterLoopMin,BM_KitLoopBuiltinMin \
    BM_LuaJitInterpreterLoopStringLength,BM_KitLoopBuiltinStringLength \
    BM_LuaJitInterpreterLoopCall,BM_PlainLoopCallThroughTheContract
fi
[[ $PART == calls ]] && exit 0
if [[ $PART == all || $PART == steps ]]; then
load "1 M two-member struct literals, 1,000 a frame in a Step event over 1,000 game frames (process CPU, medians of rounds)"
rounds bench_step_structs 'Step' \
    BM_Lua54StepStructLiterals/process_time,BM_StepStructLiteralsKit/process_time \
    BM_Lua54StepStructLiterals/process_time,BM_StepStructLiteralsBytecode/process_time
fi
[[ $PART == steps ]] && exit 0
load "1 M two-member structs keeping the last 10,000 (CPU: the kit's process, or its game thread without the suffix; medians of rounds)"
rounds bench_gc 'KitStructLiterals|KitStructMemberWrites|Lua54Struct' \
    BM_Lua54StructLiteralsKeepingTheLast10000,BM_KitStructLiteralsKeepingTheLast10000/per_frame:1000/process_time \
    BM_Lua54StructLiteralsKeepingTheLast10000,BM_KitStructLiteralsKeepingTheLast10000/per_frame:10000/process_time \
    BM_Lua54StructMemberWritesKeepingTheLast10000,BM_KitStructMemberWritesKeepingTheLast10000/per_frame:1000/process_time \
    BM_Lua54StructMemberWritesKeepingTheLast10000,BM_KitStructMemberWritesKeepingTheLast10000/per_frame:10000/process_time \
    BM_Lua54StructLiteralsKeepingTheLast10000,BM_KitStructMemberWritesKeepingTheLast10000/per_frame:1000/process_time \
    BM_Lua54StructLiteralsKeepingTheLast10000,BM_KitStructMemberWritesKeepingTheLast10000/per_frame:10000/process_time \
    BM_Lua54StructLiteralsKeepingTheLast10000,BM_KitStructLiteralsKeepingTheLast10000/per_frame:1000 \
    BM_Lua54StructMemberWritesKeepingTheLast10000,BM_KitStructMemberWritesKeepingTheLast10000/per_frame:1000 \
    BM_Lua54StructLiteralsKeepingTheLast10000,BM_KitStructMemberWritesKeepingTheLast10000/per_frame:1000 \
    BM_Lua54StructLiteralsKeepingTheLast10000,BM_KitStructMemberWritesKeepingTheLast10000/per_frame:10000
