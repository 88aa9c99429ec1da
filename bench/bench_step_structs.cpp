// 1,000,000 two-member struct literals made as a game makes them: 1,000 a frame in an object's Step
// event, over 1,000 frames of a running game (input, step, draw, and the frame body's collector
// step, whose budget is timed on the real clock as in a game), the last 10,000 kept in a global ring:
//
//   Create: global.ring = array_create(10000); global.made = 0;
//   Step:   var n = global.made + 1000;
//           for (var i = global.made; i < n; i++) global.ring[i % 10000] = {x: i, y: -i};
//           global.made = n;
//
// The same event runs as compiled code through the kit and as bytecode on the interpreter, each
// beside Lua 5.4 making the same literals in a function it calls once a frame, under its own
// collector, and beside the same game whose Step only counts (what the frames themselves cost).
// Every figure is the process's CPU time: the collector's release thread frees what the sweeps
// leave, work Lua's own thread does for itself. After each run the kept literals' x are summed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/Bench_LuaPeers.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/support/Timing.h"
#include "tests/rig/Game_Rig.h"
#include "tests/support/Bench_Brief.h"

namespace bench_step_structs {

QN_GLOBAL(ring);
QN_GLOBAL(made);
QN_VARIABLE(x);
QN_VARIABLE(y);

constexpr double PER_FRAME = 1000;
constexpr double KEPT = 10000;

QN_EVENT_FUNCTION(objKitLiterals_Create_0) {
    qn::Frame frame(__func__, self);
    frame.Line(1);
    qn::Value ring = qn::NewArray(self, other);
    qn::ResizeArray(ring, int32_t(KEPT));
    qn::SetGlobal(global_ring, ring);
    qn::SetGlobal(global_made, 0.0);
}

QN_EVENT_FUNCTION(objKitLiterals_Step_0) {
    qn::Frame frame(__func__, self);
    frame.Line(1);
    qn::Value n = qn::Add(qn::Global(global_made), PER_FRAME);
    frame.Line(2);
    for (qn::Value i = qn::Global(global_made); qn::Less(i, n); i += 1)
        qn::SetGlobal(global_ring, qn::NewStruct({{var_x, i}, {var_y, qn::Sub(0.0, i)}}), qn::Mod(i, KEPT));
    frame.Line(3);
    qn::SetGlobal(global_made, n);
}

// The frames alone: the same game, whose Step only counts what it would have made.
QN_EVENT_FUNCTION(objKitFramesOnly_Step_0) {
    qn::Frame frame(__func__, self);
    frame.Line(1);
    qn::SetGlobal(global_made, qn::Add(qn::Global(global_made), PER_FRAME));
}

}  // namespace bench_step_structs

namespace {

using bench_step_structs::KEPT;
using bench_step_structs::PER_FRAME;

// The same Create and Step in bytecode: the literal's name and value pairs last first, then the store.
const char* CREATE = R"(
    push.d 10000
    conv.d.v
    call.i array_create 1
    pop.v.v global.ring
    push.d 0
    conv.d.v
    pop.v.v global.made
)";

const char* STEP = R"(
    push.v global.made
    push.d 1000
    add.d.v
    pop.v.v local.n
    push.v global.made
    pop.v.v local.i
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
    push.l.v local.n
    pop.v.v global.made
)";

enum class Form { Kit, Bytecode, FramesOnly };

DataFileDesc LiteralsGame(Form form) {
    DataFileDesc d;
    d.gameName = "step_structs";
    DataFileObject maker;
    maker.name = "objMaker";
    switch (form) {
        case Form::Kit:
            maker.events = {{0, 0, "qnl_Object_objKitLiterals_Create_0"}, {3, 0, "qnl_Object_objKitLiterals_Step_0"}};
            break;
        case Form::FramesOnly:
            maker.events = {{0, 0, "qnl_Object_objKitLiterals_Create_0"}, {3, 0, "qnl_Object_objKitFramesOnly_Step_0"}};
            break;
        case Form::Bytecode:
            maker.events = {{0, 0, "qnl_Object_objVmLiterals_Create_0"}, {3, 0, "qnl_Object_objVmLiterals_Step_0"}};
            d.bytecode = {{"qnl_Object_objVmLiterals_Create_0", CREATE, 0, 0},
                          {"qnl_Object_objVmLiterals_Step_0", STEP, 2, 0}};
            break;
    }
    d.objects = {maker};
    DataFileRoom room;
    room.name = "rmLiterals";
    DataFileInstance instance;
    instance.object = "objMaker";
    room.instances = {instance};
    d.rooms = {room};
    return d;
}

class LiteralsRig : public rig::GameRig {
public:
    void TestBody() override {}
    bool Open(Form form) {
        SetUp();
        rig::RigOptions options;
        options.logged = {};
        options.keepDraws = false;
        return Start(LiteralsGame(form), options);
    }
    void Frames(int32_t count) { Step(count); }
    void Close() { TearDown(); }
    const std::string& Output() const { return output; }
    bool Alive() const { return Running(); }
    static double Made() { return rig::Real(Global("made")); }
    // The x of the kept literals, read as game code reads them.
    static double KeptXSum() {
        double sum = 0;
        for (int32_t k = 0; k < int32_t(KEPT); ++k)
            sum += rig::Real(qn::Member(qn::Global(bench_step_structs::global_ring, k), bench_step_structs::var_x));
        return sum;
    }
};

// The collector's budget on the real clock, as in a game; the rig's clock, which stands still
// within a frame, would let every step mark to the end.
int64_t RealMicroseconds() { return Timing_SystemBackend().nowMicroseconds(); }

// The sum of the last 10,000 values of i below made.
double ExpectedKeptXSum(double made) { return KEPT * (2 * made - KEPT - 1) / 2; }

// A smoke run makes 20 frames' worth (enough to fill the ring twice).
int32_t Frames() { return BenchBrief() ? 20 : 1000; }

void RunGame(benchmark::State& state, Form form) {
    LiteralsRig rig;
    if (!rig.Open(form)) {
        std::fputs(rig.Output().c_str(), stderr);
        rig.Close();
        return state.SkipWithError("the game did not start");
    }
    GC_SetClock(RealMicroseconds);
    const int32_t frames = Frames();
    for (auto _ : state) {
        rig.Frames(frames);
        state.PauseTiming();
        const double made = LiteralsRig::Made();
        if (form != Form::FramesOnly && LiteralsRig::KeptXSum() != ExpectedKeptXSum(made)) {
            state.SkipWithError("the kept literals hold other values");
            state.ResumeTiming();
            break;
        }
        state.ResumeTiming();
    }
    GC_SetClock(nullptr);
    const bool alive = rig.Alive();
    rig.Close();
    state.SetItemsProcessed(state.iterations() * int64_t(frames * PER_FRAME));
    if (!alive) state.SkipWithError("the game ended: an error was reported");
}

void BM_StepStructLiteralsKit(benchmark::State& state) { RunGame(state, Form::Kit); }
BENCHMARK(BM_StepStructLiteralsKit)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_StepStructLiteralsBytecode(benchmark::State& state) { RunGame(state, Form::Bytecode); }
BENCHMARK(BM_StepStructLiteralsBytecode)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_StepFramesOnly(benchmark::State& state) { RunGame(state, Form::FramesOnly); }
BENCHMARK(BM_StepFramesOnly)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The peer: the same literals, 1,000 a call of a frame function, the frames in a loop.
void BM_Lua54StepStructLiterals(benchmark::State& state) {
    constexpr const char* source = R"(
        local frames = ...
        local ring, made = {}, 0.0
        local function step()
            local n = made + 1000
            for i = made, n - 1 do ring[i % 10000 + 1] = {x = i, y = -i} end
            made = n
        end
        for f = 1, frames do step() end
        local sum = 0.0
        for k = 1, 10000 do sum = sum + ring[k].x end
        return sum
    )";
    const int32_t frames = Frames();
    lua_peer::RunLoop(state, lua_peer::Engine::Lua54, source, frames, ExpectedKeptXSum(frames * PER_FRAME));
    state.SetItemsProcessed(state.iterations() * int64_t(frames * PER_FRAME));
}
BENCHMARK(BM_Lua54StepStructLiterals)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace
