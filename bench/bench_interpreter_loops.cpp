// Four loops as a game ships them in bytecode, run by the runner's interpreter: a writer-made data
// file whose scripts carry the loops' code entries, started by the rig as the runner starts a game,
// and each loop called as game code calls a script. The loops, as the game's source writes them
// (bench/interpreter_loops.sh runs the same loops in lua5.4 beside these, in one interleaved run):
//
//   calls:   var s = 0; for (var i = 0; i < n; i++) s = add(s, i); return s;   (add(a, b) = a + b)
//   builtin: var s = 0; for (var i = 0; i < n; i++) s += abs(i - 5000000); return s;
//   sum:     var s = 0; for (var i = 0; i < n; i++) s = s + i; return s;
//   structs: global.ring = array_create(10000); then a frame at a time, 1,000 literals a frame,
//            for (var i = start; i < start + 1000; i++) global.ring[i % 10000] = {x: i, y: -i};
//            with the frame body's collector step after each frame; then the kept x summed.
//
// Each benchmark iteration runs one whole loop (10 M rounds, 1 M literals) and checks what it
// returned. Beside the plain runs: the same loops with a debugger attached (the checking loop,
// kept alive as the debugger link keeps it) and with the profiler on (every script call a section
// of kind 1, every built-in call one of kind 0, in one profiled frame per loop).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/support/Profiler.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/support/Timing.h"
#include "runner/runtime/vm/VM_Debugger.h"
#include "tests/rig/Game_Rig.h"
#include "tests/support/Bench_Brief.h"

namespace {

// The loops' counts; a smoke run takes a few rounds of each (enough to fill the ring twice), and
// QN_LOOP_ROUNDS sets them all (the instruction counts of bench/interpreter_loops.sh).
int64_t Rounds(int64_t full) {
    if (const char* rounds = std::getenv("QN_LOOP_ROUNDS")) return std::max<int64_t>(std::atoll(rounds), 10000);
    return BenchBrief() ? 20000 : full;
}
constexpr int64_t LOOP_ROUNDS = 10000000;
constexpr int64_t LITERALS = 1000000;
constexpr int64_t KEPT = 10000;

// The loop head every loop shares: s = 0 (or the ring), i = 0, n = argument 0, while (i < n).
const char* HEAD = R"(
    push.v -13.#0
    pop.v.v local.n
    push.d 0
    conv.d.v
    pop.v.v local.s
    push.d 0
    conv.d.v
    pop.v.v local.i
loop:
    push.l.v local.i
    push.l.v local.n
    set.v.v lt
    bf done
)";

// i++, back to the test, and the result.
const char* TAIL = R"(
    push.l.v local.i
    push.d 1
    add.d.v
    pop.v.v local.i
    b loop
done:
    push.l.v local.s
    ret.v
)";

const std::string CALLS = std::string(HEAD) + R"(
    push.l.v local.i
    push.l.v local.s
    call.i qnl_Script_benchAdd 2
    pop.v.v local.s
)" + TAIL;

const char* ADD = R"(
    push.v -13.#0
    push.v -13.#1
    add.v.v
    ret.v
)";

const std::string BUILTIN = std::string(HEAD) + R"(
    push.l.v local.s
    push.l.v local.i
    push.d 5000000
    sub.d.v
    call.i abs 1
    add.v.v
    pop.v.v local.s
)" + TAIL;

const std::string SUM = std::string(HEAD) + R"(
    push.l.v local.s
    push.l.v local.i
    add.v.v
    pop.v.v local.s
)" + TAIL;

// A frame's literals: for (var i = start; i < start + count; i++) global.ring[i % 10000] = {x: i, y: -i};
// the literal's name and value pairs last first, then the store. Returns the count.
const char* STRUCTS = R"(
    push.v -13.#0
    pop.v.v local.i
    push.v -13.#0
    push.v -13.#1
    add.v.v
    pop.v.v local.n
loop:
    push.l.v local.i
    push.l.v local.n
    set.v.v lt
    bf done
    push.l.v local.i
    neg.v
    push.s "y"
    conv.s.v
    push.l.v local.i
    push.s "x"
    conv.s.v
    call.i @@NewObject@@ 4
    push.l.v local.i
    push.d 10000
    mod.d.v
    conv.v.i
    pop.v.v global.ring[]
    push.l.v local.i
    push.d 1
    add.d.v
    pop.v.v local.i
    b loop
done:
    push.v -13.#1
    ret.v
)";

// global.ring = array_create(10000)
const char* RING = R"(
    push.d 10000
    conv.d.v
    call.i array_create 1
    pop.v.v global.ring
    push.d 0
    conv.d.v
    ret.v
)";

// The x of every kept literal, summed.
const char* KEPT_SUM = R"(
    push.d 0
    conv.d.v
    pop.v.v local.s
    push.d 0
    conv.d.v
    pop.v.v local.k
loop:
    push.l.v local.k
    push.d 10000
    set.d.v lt
    bf done
    push.l.v local.s
    push.l.v local.k
    conv.v.i
    push.v global.ring[]
    push.v stack.x
    add.v.v
    pop.v.v local.s
    push.l.v local.k
    push.d 1
    add.d.v
    pop.v.v local.k
    b loop
done:
    push.l.v local.s
    ret.v
)";

DataFileDesc LoopsGame() {
    DataFileDesc d;
    d.gameName = "interpreter_loops";
    for (const char* name :
         {"benchCalls", "benchAdd", "benchBuiltin", "benchSum", "benchStructs", "benchRing", "benchKept"}) {
        const std::string code = std::string("qnl_Script_") + name;
        d.scripts.push_back({code, code});
    }
    d.bytecode = {
        {"qnl_Script_benchCalls", CALLS, 3, 1},   {"qnl_Script_benchAdd", ADD, 0, 2},
        {"qnl_Script_benchBuiltin", BUILTIN, 3, 1}, {"qnl_Script_benchSum", SUM, 3, 1},
        {"qnl_Script_benchStructs", STRUCTS, 2, 2}, {"qnl_Script_benchRing", RING, 0, 0},
        {"qnl_Script_benchKept", KEPT_SUM, 2, 0},
    };
    DataFileObject holder;
    holder.name = "objHolder";
    d.objects = {holder};
    DataFileRoom room;
    room.name = "rmLoops";
    d.rooms = {room};
    return d;
}

double SumBelow(int64_t n) { return double(n) * double(n - 1) / 2; }
// sum over i < n of |i - 5e6|: the falling part down to 5e6, then the rising part from there.
double AbsSum(int64_t n) {
    constexpr int64_t MIDDLE = 5000000;
    const int64_t below = std::min(n, MIDDLE);
    const double falling = double(below) * double(MIDDLE) - SumBelow(below);
    return n <= MIDDLE ? falling : falling + SumBelow(n - MIDDLE);
}
double KeptXSum(int64_t n) {
    double s = 0;
    for (int64_t i = n > KEPT ? n - KEPT : 0; i < n; ++i) s += double(i);
    return s;
}

class LoopsRig : public rig::GameRig {
public:
    void TestBody() override {}
    bool Open() {
        SetUp();
        rig::RigOptions options;
        options.logged = {};
        options.keepDraws = false;
        return Start(LoopsGame(), options);
    }
    void Close() { TearDown(); }
    const std::string& Output() const { return output; }
    bool Alive() const { return Running(); }
};

// The real clock, which the profiler reads at every section (the rig's stands still).
struct RealClock {
    static inline int64_t offset = 0;
    static int64_t RealMicroseconds() {
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    static int64_t Now() { return RealMicroseconds() + offset; }
    static void Wait(int64_t us) { Timing_SystemBackend().waitMicroseconds(us); }
    RealClock() {
        offset = Timing_GetBackend().nowMicroseconds() - RealMicroseconds();
        Timing_SetBackend(TimingBackend{Now, Wait, true});
    }
};

enum class Mode { Plain, Debugger, Profiler };

// The profiler as a game that has run a few frames has it: the frames have scaled the processor's
// counter to microseconds, so its sections read the counter rather than the clock (a benchmark of
// one frame an iteration would otherwise time the clock's readings of a game's first frame).
void RunFramesUntilTheCounterIsScaled() {
    for (int frame = 0; frame < 4 && !Timing_FastClockCounts(); ++frame) {
        Profiler_StartFrame();
        Profiler_EndFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

// A debugger attached as the link attaches one: the interpreter takes the checking loop, and the
// link's service runs at its interval (here it only counts).
class AttachedDebugger {
public:
    AttachedDebugger() : m_saved(Runtime_Hooks().debuggerConnected) {
        Runtime_Hooks().debuggerConnected = [] { return true; };
        VMDebuggerState& d = VMDebugger_State();
        d.keepAlive = true;
        d.service = [] { ++services; };
    }
    ~AttachedDebugger() {
        Runtime_Hooks().debuggerConnected = m_saved;
        VMDebuggerState& d = VMDebugger_State();
        d.keepAlive = false;
        d.service = nullptr;
    }
    AttachedDebugger(const AttachedDebugger&) = delete;
    AttachedDebugger& operator=(const AttachedDebugger&) = delete;
    static inline int64_t services = 0;

private:
    bool (*m_saved)();
};

// One whole loop of a benchmark: its result. profiled: each frame of it is a profiled frame.
using LoopRun = double (*)(int64_t n, bool profiled);

double CallLoop(const char* script, int64_t n, bool profiled) {
    qn::ScriptLink link(script);
    if (profiled) Profiler_StartFrame();
    qn::Value result;
    qn::CallScript(link, nullptr, nullptr, result, double(n));
    if (profiled) Profiler_EndFrame();
    return RValue_Kind(result.Ptr()) == VALUE_REAL ? result.Ptr()->val : std::nan("");
}
double CallsLoop(int64_t n, bool profiled) { return CallLoop("qnl_Script_benchCalls", n, profiled); }
double BuiltinLoop(int64_t n, bool profiled) { return CallLoop("qnl_Script_benchBuiltin", n, profiled); }
double SumLoop(int64_t n, bool profiled) { return CallLoop("qnl_Script_benchSum", n, profiled); }

// The literals as a game makes them, a frame's worth at a time, each frame followed by the frame
// body's collector step (no collector step runs while script code runs); then the kept ones' x.
constexpr int64_t LITERALS_PER_FRAME = 10000;
double StructsLoop(int64_t n, bool profiled) {
    static qn::ScriptLink ring("qnl_Script_benchRing");
    static qn::ScriptLink frame("qnl_Script_benchStructs");
    static qn::ScriptLink kept("qnl_Script_benchKept");
    qn::Value ignored;
    qn::CallScript(ring, nullptr, nullptr, ignored);
    for (int64_t start = 0; start < n; start += LITERALS_PER_FRAME) {
        if (profiled) Profiler_StartFrame();
        qn::CallScript(frame, nullptr, nullptr, ignored, double(start), double(std::min(LITERALS_PER_FRAME, n - start)));
        if (profiled) Profiler_EndFrame();
        GC_Collect(-1);
    }
    qn::Value sum;
    qn::CallScript(kept, nullptr, nullptr, sum);
    return RValue_Kind(sum.Ptr()) == VALUE_REAL ? sum.Ptr()->val : std::nan("");
}

void RunLoop(benchmark::State& state, LoopRun run, int64_t full, double (*expected)(int64_t), Mode mode) {
    LoopsRig rig;
    if (!rig.Open()) {
        std::fputs(rig.Output().c_str(), stderr);
        rig.Close();
        return state.SkipWithError("the game did not start");
    }
    const int64_t n = Rounds(full);
    const double want = expected(n);
    const RealClock clock;
    if (mode == Mode::Profiler) {
        Profiler_Init(nullptr, 0, ProfilerGameInfo{}, false);
        Profiler_SetEnabled(true);
        RunFramesUntilTheCounterIsScaled();
    }
    {
        const AttachedDebugger* debugger = mode == Mode::Debugger ? new AttachedDebugger : nullptr;
        for (auto _ : state) {
            const double result = run(n, mode == Mode::Profiler);
            if (result != want) {
                state.SkipWithError(("the loop gave " + std::to_string(result)).c_str());
                break;
            }
        }
        delete debugger;
    }
    if (mode == Mode::Profiler) {
        uint64_t sections = 0;
        for (const ProfilerNode& node : Profiler_Nodes()) sections += node.calls;
        state.counters["sections_per_round"] = double(sections) / double(n) / double(state.iterations());
        Profiler_SetEnabled(false);
    }
    const bool alive = rig.Alive();
    rig.Close();
    state.SetItemsProcessed(state.iterations() * n);
    if (!alive) state.SkipWithError("the game ended: an error was reported");
}

#define QN_LOOP_BENCHMARKS(Name, script, full, expected)                                                    \
    void BM_##Name(benchmark::State& state) { RunLoop(state, script, full, expected, Mode::Plain); }          \
    BENCHMARK(BM_##Name)->Unit(benchmark::kMillisecond);                                                    \
    void BM_##Name##_Debugger(benchmark::State& state) { RunLoop(state, script, full, expected, Mode::Debugger); } \
    BENCHMARK(BM_##Name##_Debugger)->Unit(benchmark::kMillisecond);                                         \
    void BM_##Name##_Profiler(benchmark::State& state) { RunLoop(state, script, full, expected, Mode::Profiler); } \
    BENCHMARK(BM_##Name##_Profiler)->Unit(benchmark::kMillisecond);

QN_LOOP_BENCHMARKS(LoopCalls, CallsLoop, LOOP_ROUNDS, SumBelow)
QN_LOOP_BENCHMARKS(LoopBuiltinAbs, BuiltinLoop, LOOP_ROUNDS, AbsSum)
QN_LOOP_BENCHMARKS(LoopSum, SumLoop, LOOP_ROUNDS, SumBelow)
QN_LOOP_BENCHMARKS(LoopStructLiterals, StructsLoop, LITERALS, KeptXSum)

#undef QN_LOOP_BENCHMARKS

}  // namespace
