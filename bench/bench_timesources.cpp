// 10,000 time sources as game code makes them (time_source_create and time_source_start through
// the kit's built-in links), half on the global root counting seconds and half on the game root
// counting frames, with periods spread so that some fire on every frame into a built-in callback.
// One iteration is one frame's tick. Beside it the plain C++ loop: the same counters and periods
// in a vector, firing into a plain function. The firing counts must agree.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "runner/runtime/code/Function_Intrinsic.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/sequences/Function_Time.h"
#include "runner/sequences/TimeSource.h"
#include "runner/startup/Startup_Floor.h"

QN_BUILTIN(time_source_create);
QN_BUILTIN(time_source_start);

namespace {

constexpr int32_t SOURCES = 10000;
constexpr int64_t FRAME_MICROSECONDS = 16667;

int64_t g_benchFirings = 0;
QN_BUILTIN_HANDLER(BenchTimeSourceFired) { ++g_benchFirings; }

// Source i: frames 1 + i % 60 on the game root for even i, seconds (1 + i % 60) / 60 on the
// global root for odd i.
bool CountsFrames(int32_t i) { return i % 2 == 0; }
double PeriodOf(int32_t i) { return CountsFrames(i) ? double(1 + i % 60) : double(1 + i % 60) / 60.0; }

class ManySources {
public:
    ManySources() {
        Runner_InstallHooks();
        Intrinsic_RegisterBuiltins();
        Time_RegisterBuiltins();
        Function_Add("bench_time_source_fired", BenchTimeSourceFired, -1);
        Kit_LinkAll(nullptr, 0);
        ObjectContainer_Set(new GCObjectContainer(0));
        Variable_CreateGlobalObject();
        TimeSources_Reset();
        int32_t callback = -1;
        Function_FindId("bench_time_source_fired", &callback);
        qn::Value id;
        qn::Value noArguments;
        RValue_CreateRealArray(&static_cast<RValue&>(noArguments), 0, nullptr);
        for (int32_t i = 0; i < SOURCES; ++i) {
            const double parent = CountsFrames(i) ? TIME_SOURCE_GAME_ID : TIME_SOURCE_GLOBAL_ID;
            const double units = CountsFrames(i) ? TIME_SOURCE_UNITS_FRAMES : TIME_SOURCE_UNITS_SECONDS;
            qn::Call(builtin_time_source_create, nullptr, nullptr, id, parent, PeriodOf(i), units, double(callback),
                     noArguments, -1.0);
            qn::Value none;
            qn::Call(builtin_time_source_start, nullptr, nullptr, none, static_cast<RValue&>(id).val);
        }
        g_benchFirings = 0;
    }
    ~ManySources() {
        TimeSources_Reset();
        Kit_UnlinkAll();
        Function_FreeTable();
    }
};

// The plain loop's timer: the same whole-number counters and the same rules for the after expiry.
struct PlainTimer {
    int64_t elapsed = 0;
    int64_t period = 0;
    bool frames = false;
};

int64_t g_plainFirings = 0;
[[gnu::noinline]] void PlainFired() { ++g_plainFirings; }

std::vector<PlainTimer> PlainTimers() {
    std::vector<PlainTimer> timers(SOURCES);
    for (int32_t i = 0; i < SOURCES; ++i) {
        timers[size_t(i)].frames = CountsFrames(i);
        timers[size_t(i)].period = CountsFrames(i) ? int64_t(PeriodOf(i)) : int64_t(PeriodOf(i) * 1000000.0);
    }
    return timers;
}

void PlainTick(std::vector<PlainTimer>& timers) {
    for (PlainTimer& t : timers) {
        t.elapsed += t.frames ? 1 : FRAME_MICROSECONDS;
        if (t.elapsed < t.period) continue;
        t.elapsed %= t.period;
        PlainFired();
    }
}

void BM_KitTimeSourcesTick10000(benchmark::State& state) {
    ManySources sources;
    int64_t frames = 0;
    for (auto _ : state) {
        TimeSources_AddRealTime(FRAME_MICROSECONDS);
        TimeSources_SetFrameDelta(FRAME_MICROSECONDS);
        TimeSources_Tick();
        ++frames;
    }
    std::vector<PlainTimer> plain = PlainTimers();
    g_plainFirings = 0;
    for (int64_t f = 0; f < frames; ++f) PlainTick(plain);
    if (g_benchFirings != g_plainFirings) state.SkipWithError("firing counts differ");
    state.counters["firings_per_frame"] = double(g_benchFirings) / double(frames > 0 ? frames : 1);
    state.SetItemsProcessed(state.iterations() * SOURCES);
}
BENCHMARK(BM_KitTimeSourcesTick10000)->Unit(benchmark::kMicrosecond);

void BM_PlainLoopTimersTick10000(benchmark::State& state) {
    std::vector<PlainTimer> timers = PlainTimers();
    g_plainFirings = 0;
    for (auto _ : state) {
        PlainTick(timers);
        benchmark::DoNotOptimize(timers.data());
    }
    benchmark::DoNotOptimize(g_plainFirings);
    state.SetItemsProcessed(state.iterations() * SOURCES);
}
BENCHMARK(BM_PlainLoopTimersTick10000)->Unit(benchmark::kMicrosecond);

}  // namespace
