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
// and the calls of functions as games write them, each `s = f(s, i)` in the same loop unless said
// (bench/interpreter_loops.sh runs each in lua5.4 and luajit -joff beside it):
//
//   local:    function f(a, b) { var t = a + b; return t; }
//   branch:   function f(a, b) { if (a > b) return a; return b; }
//   three:    function f(a, b, c) { var x = a + 1; var y = b * 2; var z = c - 1; return x + y + z; }
//             called as f(s, i, 1)
//   method:   o = {k: 1}; o.m = method(o, function(a) { return self.k + a; }); s = o.m(s)
//   fib:      function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
//             s += fib(27) 16 times (10.2 M calls)
//   loop:     function f(a, b) { var t = b; var j = 0; while (j < 4) { t = t + a; j++; } return t; }
//             called as f(i, s)
//   and, beside the listed ones, shapes of the same kinds: two locals and an integer constant
//   (`var d = a - b; var e = d * 2; return e + b;` called as f(i, s)), an if/else over a constant with a negation
//   (`if (a < 1000) return a + b; else return b - a;`), and a renamed copy of `local` with its
//   local under another name.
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

#include "runner/runtime/code/Function_Table.h"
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

// The callees of the call benchmarks, as a compiler lays functions out.
const char* ADD_LOCAL = R"(
    push.v -13.#0
    push.v -13.#1
    add.v.v
    pop.v.v local.t
    push.l.v local.t
    ret.v
)";

// The same function, its local under another name.
const char* ADD_RENAMED = R"(
    push.v -13.#0
    push.v -13.#1
    add.v.v
    pop.v.v local.total
    push.l.v local.total
    ret.v
)";

const char* LARGER = R"(
    push.v -13.#0
    push.v -13.#1
    set.v.v gt
    bf second
    push.v -13.#0
    ret.v
second:
    push.v -13.#1
    ret.v
)";

const char* THREE = R"(
    push.v -13.#0
    push.d 1
    add.d.v
    pop.v.v local.x
    push.v -13.#1
    push.d 2
    mul.d.v
    pop.v.v local.y
    push.v -13.#2
    push.d 1
    sub.d.v
    pop.v.v local.z
    push.l.v local.x
    push.l.v local.y
    add.v.v
    push.l.v local.z
    add.v.v
    ret.v
)";

const char* MEMBER_PLUS = R"(
    push.v self.k
    push.v -13.#0
    add.v.v
    ret.v
)";

const char* FIB = R"(
    push.v -13.#0
    push.i.e 2
    set.i.v lt
    bf recurse
    push.v -13.#0
    ret.v
recurse:
    push.v -13.#0
    push.i.e 1
    sub.i.v
    call.i qnl_Script_benchFib 1
    push.v -13.#0
    push.i.e 2
    sub.i.v
    call.i qnl_Script_benchFib 1
    add.v.v
    ret.v
)";

const char* SHORT_LOOP = R"(
    push.v -13.#1
    pop.v.v local.t
    push.i.e 0
    pop.v.i local.j
again:
    push.l.v local.j
    push.i.e 4
    set.i.v lt
    bf out
    push.l.v local.t
    push.v -13.#0
    add.v.v
    pop.v.v local.t
    push.l.v local.j
    push.i.e 1
    add.i.v
    pop.v.v local.j
    b again
out:
    push.l.v local.t
    ret.v
)";

const char* TWO_LOCALS = R"(
    push.v -13.#0
    push.v -13.#1
    sub.v.v
    pop.v.v local.d
    push.l.v local.d
    push.i.e 2
    mul.i.v
    pop.v.v local.e
    push.l.v local.e
    push.v -13.#1
    add.v.v
    ret.v
)";

const char* IF_ELSE = R"(
    push.v -13.#0
    push.d 1000
    set.d.v lt
    bf otherwise
    push.v -13.#0
    push.v -13.#1
    add.v.v
    ret.v
otherwise:
    push.v -13.#1
    push.v -13.#0
    sub.v.v
    ret.v
)";

// s = f(s, i), or s = f(i, s) when swapped, in the loop head and tail every loop shares.
enum class Order { SFirst, IFirst };
std::string TwoArgumentCalls(const char* callee, Order order = Order::SFirst) {
    // The arguments are pushed last first.
    const char* first = order == Order::SFirst ? "local.i" : "local.s";
    const char* second = order == Order::SFirst ? "local.s" : "local.i";
    return std::string(HEAD) + "    push.l.v " + first + "\n    push.l.v " + second + "\n    call.i " + callee +
           " 2\n    pop.v.v local.s\n" + TAIL;
}

// s = f(s, i, 1)
const std::string THREE_CALLS = std::string(HEAD) + R"(
    push.i.e 1
    conv.i.v
    push.l.v local.i
    push.l.v local.s
    call.i qnl_Script_benchThree 3
    pop.v.v local.s
)" + TAIL;

// o = {k: 1}; o.m = method(o, argument1); then s = o.m(s) in the loop.
const std::string METHOD_CALLS = R"(
    push.d 1
    conv.d.v
    push.s "k"
    conv.s.v
    call.i @@NewObject@@ 2
    pop.v.v local.o
    push.v -13.#1
    push.l.v local.o
    call.i method 2
    push.l.v local.o
    pop.v.v stack.m
)" + std::string(HEAD) + R"(
    push.l.v local.s
    push.l.v local.o
    dup.v 0
    push.v stack.m
    call.v 1
    pop.v.v local.s
)" + TAIL;

// for (i = 0; i < n; i++) s += fib(27)
const std::string FIB_CALLS = std::string(HEAD) + R"(
    push.l.v local.s
    push.i.e 27
    conv.i.v
    call.i qnl_Script_benchFib 1
    add.v.v
    pop.v.v local.s
)" + TAIL;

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
         {"benchCalls", "benchAdd", "benchBuiltin", "benchSum", "benchStructs", "benchRing", "benchKept",
          "benchAddLocal", "benchAddLocalCalls", "benchAddRenamed", "benchAddRenamedCalls", "benchLarger",
          "benchLargerCalls", "benchThree", "benchThreeCalls", "benchMemberPlus", "benchMethodCalls", "benchFib",
          "benchFibCalls", "benchShortLoop", "benchShortLoopCalls", "benchTwoLocals", "benchTwoLocalsCalls",
          "benchIfElse", "benchIfElseCalls"}) {
        const std::string code = std::string("qnl_Script_") + name;
        d.scripts.push_back({code, code});
    }
    d.bytecode = {
        {"qnl_Script_benchCalls", CALLS, 3, 1},   {"qnl_Script_benchAdd", ADD, 0, 2},
        {"qnl_Script_benchBuiltin", BUILTIN, 3, 1}, {"qnl_Script_benchSum", SUM, 3, 1},
        {"qnl_Script_benchStructs", STRUCTS, 2, 2}, {"qnl_Script_benchRing", RING, 0, 0},
        {"qnl_Script_benchKept", KEPT_SUM, 2, 0},
        {"qnl_Script_benchAddLocal", ADD_LOCAL, 1, 2},
        {"qnl_Script_benchAddLocalCalls", TwoArgumentCalls("qnl_Script_benchAddLocal"), 3, 1},
        {"qnl_Script_benchAddRenamed", ADD_RENAMED, 1, 2},
        {"qnl_Script_benchAddRenamedCalls", TwoArgumentCalls("qnl_Script_benchAddRenamed"), 3, 1},
        {"qnl_Script_benchLarger", LARGER, 0, 2},
        {"qnl_Script_benchLargerCalls", TwoArgumentCalls("qnl_Script_benchLarger"), 3, 1},
        {"qnl_Script_benchThree", THREE, 3, 3},
        {"qnl_Script_benchThreeCalls", THREE_CALLS, 3, 1},
        {"qnl_Script_benchMemberPlus", MEMBER_PLUS, 0, 1},
        {"qnl_Script_benchMethodCalls", METHOD_CALLS, 4, 2},
        {"qnl_Script_benchFib", FIB, 0, 1},
        {"qnl_Script_benchFibCalls", FIB_CALLS, 3, 1},
        {"qnl_Script_benchShortLoop", SHORT_LOOP, 2, 2},
        {"qnl_Script_benchShortLoopCalls", TwoArgumentCalls("qnl_Script_benchShortLoop", Order::IFirst), 3, 1},
        {"qnl_Script_benchTwoLocals", TWO_LOCALS, 2, 2},
        {"qnl_Script_benchTwoLocalsCalls", TwoArgumentCalls("qnl_Script_benchTwoLocals", Order::IFirst), 3, 1},
        {"qnl_Script_benchIfElse", IF_ELSE, 0, 2},
        {"qnl_Script_benchIfElseCalls", TwoArgumentCalls("qnl_Script_benchIfElse"), 3, 1},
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
// The call loops' results, as the loops make them in reals (each exact below 2^53).
double LargerOf(int64_t n) { return double(n - 1); }
double ThreeSum(int64_t n) {
    // s' = (s + 1) + 2i + (1 - 1)
    return double(n) + 2 * SumBelow(n);
}
double MethodSum(int64_t n) { return double(n); }
double LoopSum4(int64_t n) { return 4 * SumBelow(n); }
// Called as f(i, s): s' = 2(i - s) + s, worked out in reals as the callee does.
double TwoLocalsSum(int64_t n) {
    double s = 0;
    for (int64_t i = 0; i < n; ++i) s = (double(i) - s) * 2 + s;
    return s;
}
double IfElseSum(int64_t n) {
    double s = 0;
    for (int64_t i = 0; i < n; ++i) s = s < 1000 ? s + double(i) : double(i) - s;
    return s;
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

double CallLoop(const char* script, int64_t n, bool profiled, double second = 0) {
    qn::ScriptLink link(script);
    if (profiled) Profiler_StartFrame();
    qn::Value result;
    qn::CallScript(link, nullptr, nullptr, result, double(n), second);
    if (profiled) Profiler_EndFrame();
    return RValue_Kind(result.Ptr()) == VALUE_REAL ? result.Ptr()->val : std::nan("");
}
double CallsLoop(int64_t n, bool profiled) { return CallLoop("qnl_Script_benchCalls", n, profiled); }
double AddLocalLoop(int64_t n, bool profiled) { return CallLoop("qnl_Script_benchAddLocalCalls", n, profiled); }
double AddRenamedLoop(int64_t n, bool profiled) { return CallLoop("qnl_Script_benchAddRenamedCalls", n, profiled); }
double LargerLoop(int64_t n, bool profiled) { return CallLoop("qnl_Script_benchLargerCalls", n, profiled); }
double ThreeLoop(int64_t n, bool profiled) { return CallLoop("qnl_Script_benchThreeCalls", n, profiled); }
double MethodLoop(int64_t n, bool profiled) {
    int32_t function = -1;
    Function_FindId("qnl_Script_benchMemberPlus", &function);
    return CallLoop("qnl_Script_benchMethodCalls", n, profiled, double(function));
}
// fib(27) once for every 625,000 of the loop's rounds: 16 times (10.2 M calls) for the full loop.
int64_t FibRounds(int64_t n) { return std::max<int64_t>(1, n / 625000); }
double FibLoop(int64_t n, bool profiled) { return CallLoop("qnl_Script_benchFibCalls", FibRounds(n), profiled); }
double FibResult(int64_t n) { return double(FibRounds(n)) * 196418.0; }
double ShortLoopLoop(int64_t n, bool profiled) { return CallLoop("qnl_Script_benchShortLoopCalls", n, profiled); }
double TwoLocalsLoop(int64_t n, bool profiled) { return CallLoop("qnl_Script_benchTwoLocalsCalls", n, profiled); }
double IfElseLoop(int64_t n, bool profiled) { return CallLoop("qnl_Script_benchIfElseCalls", n, profiled); }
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
QN_LOOP_BENCHMARKS(CallLocal, AddLocalLoop, LOOP_ROUNDS, SumBelow)
QN_LOOP_BENCHMARKS(CallBranch, LargerLoop, LOOP_ROUNDS, LargerOf)
QN_LOOP_BENCHMARKS(CallThree, ThreeLoop, LOOP_ROUNDS, ThreeSum)
QN_LOOP_BENCHMARKS(CallMethod, MethodLoop, LOOP_ROUNDS, MethodSum)
QN_LOOP_BENCHMARKS(CallFib, FibLoop, LOOP_ROUNDS, FibResult)
QN_LOOP_BENCHMARKS(CallShortLoop, ShortLoopLoop, LOOP_ROUNDS, LoopSum4)
QN_LOOP_BENCHMARKS(CallTwoLocals, TwoLocalsLoop, LOOP_ROUNDS, TwoLocalsSum)
QN_LOOP_BENCHMARKS(CallIfElse, IfElseLoop, LOOP_ROUNDS, IfElseSum)
QN_LOOP_BENCHMARKS(CallRenamed, AddRenamedLoop, LOOP_ROUNDS, SumBelow)
QN_LOOP_BENCHMARKS(LoopBuiltinAbs, BuiltinLoop, LOOP_ROUNDS, AbsSum)
QN_LOOP_BENCHMARKS(LoopSum, SumLoop, LOOP_ROUNDS, SumBelow)
QN_LOOP_BENCHMARKS(LoopStructLiterals, StructsLoop, LITERALS, KeptXSum)

#undef QN_LOOP_BENCHMARKS

}  // namespace
