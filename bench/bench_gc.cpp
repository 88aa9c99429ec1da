// The collector under a game-like load.
//
// Churn: 1,000,000 two-member structs are made, the last 10,000 of them kept alive in a ring
// array that the global struct holds, with one collector step (the frame body's, under the
// default budget) after every 1,000 structs. Goal: at most 0.07 s for the million.
//
// Struct literals: the same churn as game code writes it through the kit,
// `global.ring[i % 10000] = {x: i, y: -i};`, beside the plain C++ loop that keeps the last
// 10,000 of a million two-member records. Goal: at most 0.12 s for the million. Counters:
// collector_ms, the time inside the collector steps (marking runs until the step's time budget,
// 100 microseconds, is spent, so while a collection is always in progress the thousand steps
// take at least 0.1 s), and finished, the steps that completed a collection.
//
// Member writes: the same churn with each struct filled member by member after it is made,
// `s = {}; s.x = i; s.y = -i;`.
//
// The same churns in Lua 5.4, the peer, under its own incremental collector:
// `ring[i % 10000 + 1] = {x = i, y = -i}`, and filled the same way, `t = {}; t.x = i; t.y = -i`.
// The kit's figures are the process's time (its release thread frees what the steps sweep) and,
// registered a second time without the suffix, the game thread's own.
//
// Young step: with 100,000 live objects promoted out of generation 0, one forced generation-0
// collection of 1,000 fresh structs (half of them garbage). Goal: at most 1 ms.
//
// Young finish: 100,000 live objects still in generation 0, stepped under the budget until the
// collection completes; the time of the longest step, which is the one that sweeps.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/Bench_LuaPeers.h"
#include "tests/support/Bench_Brief.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/objects/Object_Slots.h"
#include "runner/runtime/support/Timing.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/Array_Access.h"
#include "runner/runtime/variables/Variable_Names.h"

namespace {

constexpr int32_t KEPT = 10000;
// The smoke run makes two rings' worth, so the ring still wraps and the checksum still holds.
const int32_t MADE_PER_RUN = BenchBrief() ? 2 * KEPT : 1000000;
constexpr int32_t MADE_PER_FRAME = 1000;
constexpr int32_t LIVE_OBJECTS = 100000;

RValue ObjectValue(ZKObjectBase* object) {
    RValue v = RValue_MakeUndefined();
    v.pObj = object;
    v.kind = VALUE_OBJECT;
    return v;
}

ZKObjectBase* NewStruct() { return ZKObjectBase_New(0, MEMBER_KIND_UNSET, OBJECT_KIND_STRUCT, false); }

// The runtime as the data-file reader leaves it: the global struct in the oldest generation.
ZKObjectBase* MakeGlobal() {
    MemoryManager_EnablePools();
    Timing_Init();
    GC_SetBirthGeneration(GC_OLDEST_GENERATION);
    ZKObjectBase* global = NewStruct();
    GC_SetBirthGeneration(0);
    GC_SetGlobalStruct(global);
    return global;
}

// A new array of length elements held by a member of holder.
RValue* HoldArray(ZKObjectBase* holder, const char* name, int32_t length) {
    RValue* slot = holder->GetOrAddVarByName(name);
    RefDynamicArrayOfRValue* array = Array_Create();
    Array_Grow(array, length);
    slot->pArray = array;
    slot->kind = VALUE_ARRAY;
    GC_WriteBarrier(holder, array);
    return slot;
}

// Lets go of everything the benchmark made.
void Finish(ZKObjectBase* global, const char* name) {
    RValue_Free(global->GetOrAddVarByName(name));
    *global->GetOrAddVarByName(name) = RValue_MakeUndefined();
    GC_FullCollect();
}

ZKObjectBase* MakeTwoMemberStruct(int32_t x, int32_t y, int32_t i) {
    ZKObjectBase* object = NewStruct();
    *object->GetVarSlot(x) = RValue_MakeReal(i);
    *object->GetVarSlot(y) = RValue_MakeReal(-i);
    return object;
}

// state.range(0): 1 with the release thread freeing swept objects, as in the game.
void BM_ChurnKeepingTheLast10000(benchmark::State& state) {
    ZKObjectBase* global = MakeGlobal();
    const bool threaded = state.range(0) != 0;
    if (threaded) GC_StartThread();
    GC_SetThreadedRelease(threaded);
    RValue* ring = HoldArray(global, "ring", KEPT);
    const int32_t x = Variable_GetOrAddId(nullptr, "x");
    const int32_t y = Variable_GetOrAddId(nullptr, "y");
    int64_t steps = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < MADE_PER_RUN; ++i) {
            const RValue value = ObjectValue(MakeTwoMemberStruct(x, y, i));
            RValue_ArraySetElement(ring, &value, nullptr, i % KEPT);
            if ((i + 1) % MADE_PER_FRAME == 0) {
                GC_Collect(-1);
                ++steps;
            }
        }
    }
    state.counters["live"] = ObjectSlots_LiveCount();
    state.counters["steps"] = double(steps) / double(state.iterations());
    Finish(global, "ring");
    GC_StopThread();
}
BENCHMARK(BM_ChurnKeepingTheLast10000)->Arg(0)->Arg(1)->ArgName("thread")->Unit(benchmark::kMillisecond);

// The churn's checksum: the x of the last 10,000 literals made, as each run's chunk returns it.
const double KEPT_X_SUM = double(KEPT) * (2.0 * MADE_PER_RUN - KEPT - 1) / 2.0;

QN_VARIABLE(x);
QN_VARIABLE(y);
QN_GLOBAL(ring);

// The collector's own processor time, which a loaded machine does not inflate as it does the
// steps' wall time.
double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The runtime started as loading a game starts it, and global.ring = array_create(10000).
void StartWithRing() {
    MemoryManager_EnablePools();
    Timing_Init();
    qn::Start();
    qn::Value ring = qn::NewArray(nullptr, nullptr);
    qn::ResizeArray(ring, KEPT);
    qn::SetGlobal(global_ring, ring);
}

// global.ring = array_create(10000); then, a frame's work at a time,
// for (var i = 0; i < 1000000; i++) global.ring[i % 10000] = {x: i, y: -i};
// The argument is the number of literals a frame makes. Every frame's collector step may spend its
// whole budget (100 microseconds) while a collection has marking left, so with 1,000 frames the
// steps alone can take 100 ms; with 100 frames the collections' own costs show.
void BM_KitStructLiteralsKeepingTheLast10000(benchmark::State& state) {
    const double madePerFrame = double(state.range(0));
    StartWithRing();
    int64_t steps = 0;
    // Time spent inside the collector steps, and the steps that finished a collection.
    double collectorSeconds = 0;
    double collectorCpuSeconds = 0;
    int64_t finished = 0;
    int64_t finishedOf[GC_GENERATION_COUNT] = {};
    for (auto _ : state) {
        for (qn::Value i(0.0); qn::Less(i, MADE_PER_RUN); i += 1) {
            qn::Value literal = qn::NewStruct({{var_x, i}, {var_y, qn::Sub(0.0, i)}});
            qn::SetGlobal(global_ring, literal, qn::Mod(i, KEPT));
            // The frame body's collector step, once a frame's work is done.
            if (qn::Equal(qn::Mod(qn::Add(i, 1), madePerFrame), 0)) {
                const auto stepStart = std::chrono::steady_clock::now();
                const double cpuStart = ThreadCpuSeconds();
                GC_Collect(-1);
                collectorSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - stepStart).count();
                collectorCpuSeconds += ThreadCpuSeconds() - cpuStart;
                if (GC_LastStepCompleted()) {
                    ++finished;
                    ++finishedOf[GC_LastGeneration()];
                }
                ++steps;
            }
        }
        // The kept literals read back, as the peer's chunk does: their x must sum to the last
        // 10,000 values of i.
        qn::Value sum(0.0);
        for (qn::Value k(0.0); qn::Less(k, KEPT); k += 1) sum += qn::Member(qn::Global(global_ring, k), var_x);
        if (qn::NotEqual(sum, KEPT_X_SUM)) {
            state.SkipWithError("the kept literals hold other values");
            break;
        }
    }
    state.counters["live"] = ObjectSlots_LiveCount();
    state.counters["steps"] = double(steps) / double(state.iterations());
    state.counters["collector_ms"] = collectorSeconds * 1000.0 / double(state.iterations());
    state.counters["collector_cpu_ms"] = collectorCpuSeconds * 1000.0 / double(state.iterations());
    state.counters["finished"] = double(finished) / double(state.iterations());
    // How often each generation was collected: the older ones compact and sweep more.
    for (int32_t g = 0; g < GC_GENERATION_COUNT; ++g)
        state.counters["g" + std::to_string(g)] = double(finishedOf[g]) / double(state.iterations());
    qn::End();
}
// The process's time: the release thread frees what the steps sweep, work the peer's own thread
// does for itself.
BENCHMARK(BM_KitStructLiteralsKeepingTheLast10000)
    ->Arg(1000)
    ->Arg(10000)
    ->ArgName("per_frame")
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
// The game thread's own time alone, without what the release thread frees for it.
BENCHMARK(BM_KitStructLiteralsKeepingTheLast10000)
    ->Arg(1000)
    ->Arg(10000)
    ->ArgName("per_frame")
    ->Unit(benchmark::kMillisecond);

// The same churn with each struct filled member by member (s = {}; s.x = i; s.y = -i;), the way
// code that adds members after the literal writes them; the argument is again the structs a frame
// makes.
void BM_KitStructMemberWritesKeepingTheLast10000(benchmark::State& state) {
    const double madePerFrame = double(state.range(0));
    StartWithRing();
    for (auto _ : state) {
        for (qn::Value i(0.0); qn::Less(i, MADE_PER_RUN); i += 1) {
            qn::Value filled = qn::NewStruct();
            qn::SetMember(filled, var_x, i);
            qn::SetMember(filled, var_y, qn::Sub(0.0, i));
            qn::SetGlobal(global_ring, filled, qn::Mod(i, KEPT));
            if (qn::Equal(qn::Mod(qn::Add(i, 1), madePerFrame), 0)) GC_Collect(-1);
        }
        // The same check as the literals': the kept structs hold what was written into them.
        qn::Value sum(0.0);
        for (qn::Value k(0.0); qn::Less(k, KEPT); k += 1) sum += qn::Member(qn::Global(global_ring, k), var_x);
        if (qn::NotEqual(sum, KEPT_X_SUM)) {
            state.SkipWithError("the kept structs hold other values");
            break;
        }
    }
    state.counters["live"] = ObjectSlots_LiveCount();
    qn::End();
}
BENCHMARK(BM_KitStructMemberWritesKeepingTheLast10000)
    ->Arg(1000)
    ->Arg(10000)
    ->ArgName("per_frame")
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KitStructMemberWritesKeepingTheLast10000)
    ->Arg(1000)
    ->Arg(10000)
    ->ArgName("per_frame")
    ->Unit(benchmark::kMillisecond);

void BM_Lua54StructLiteralsKeepingTheLast10000(benchmark::State& state) {
    constexpr const char* source = R"(
        local n = ...
        local ring = {}
        for i = 0.0, n - 1 do ring[i % 10000 + 1] = {x = i, y = -i} end
        local sum = 0.0
        for k = 1, 10000 do sum = sum + ring[k].x end
        return sum
    )";
    lua_peer::RunLoop(state, lua_peer::Engine::Lua54, source, MADE_PER_RUN, KEPT_X_SUM);
}
BENCHMARK(BM_Lua54StructLiteralsKeepingTheLast10000)->Unit(benchmark::kMillisecond);

// The peer's churn written as the member writes are: t = {}; t.x = i; t.y = -i.
void BM_Lua54StructMemberWritesKeepingTheLast10000(benchmark::State& state) {
    constexpr const char* source = R"(
        local n = ...
        local ring = {}
        for i = 0.0, n - 1 do
            local t = {}
            t.x = i
            t.y = -i
            ring[i % 10000 + 1] = t
        end
        local sum = 0.0
        for k = 1, 10000 do sum = sum + ring[k].x end
        return sum
    )";
    lua_peer::RunLoop(state, lua_peer::Engine::Lua54, source, MADE_PER_RUN, KEPT_X_SUM);
}
BENCHMARK(BM_Lua54StructMemberWritesKeepingTheLast10000)->Unit(benchmark::kMillisecond);

struct PlainPoint {
    double x, y;
};

void BM_PlainRecordsKeepingTheLast10000(benchmark::State& state) {
    std::vector<std::unique_ptr<PlainPoint>> ring(KEPT);
    for (auto _ : state) {
        for (int32_t i = 0; i < MADE_PER_RUN; ++i)
            ring[size_t(i % KEPT)] = std::make_unique<PlainPoint>(PlainPoint{double(i), -double(i)});
        benchmark::DoNotOptimize(ring.data());
    }
    double sum = 0;
    for (const auto& point : ring) sum += point->x - point->y;
    state.counters["checksum"] = sum;
}
BENCHMARK(BM_PlainRecordsKeepingTheLast10000)->Unit(benchmark::kMillisecond);

// 100,000 structs in arrays of 1,000 hanging from the global struct.
void KeepLiveObjects(ZKObjectBase* global) {
    RValue* arrays = HoldArray(global, "live", LIVE_OBJECTS / 1000);
    for (int32_t a = 0; a < LIVE_OBJECTS / 1000; ++a) {
        RValue inner = RValue_MakeUndefined();
        inner.pArray = Array_Create();
        inner.kind = VALUE_ARRAY;
        Array_Grow(inner.pArray, 1000);
        for (int32_t i = 0; i < 1000; ++i) {
            const RValue value = ObjectValue(NewStruct());
            RValue_ArraySetElement(&inner, &value, nullptr, i);
        }
        RValue_ArraySetElement(arrays, &inner, nullptr, a);
        RValue_Free(&inner);
    }
}

void BM_YoungStepWith100000Live(benchmark::State& state) {
    ZKObjectBase* global = MakeGlobal();
    KeepLiveObjects(global);
    GC_Collect(GC_OLDEST_GENERATION);  // promotes them and packs the table
    RValue* fresh = HoldArray(global, "fresh", MADE_PER_FRAME / 2);
    double longest = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < MADE_PER_FRAME; ++i) {
            ZKObjectBase* object = NewStruct();
            if (i % 2 == 0) {
                const RValue value = ObjectValue(object);
                RValue_ArraySetElement(fresh, &value, nullptr, i / 2);
            }
        }
        const auto start = std::chrono::steady_clock::now();
        GC_Collect(0);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        longest = std::max(longest, seconds);
    }
    state.counters["live"] = ObjectSlots_LiveCount();
    state.counters["longest_us"] = longest * 1e6;
    Finish(global, "fresh");
    Finish(global, "live");
}
BENCHMARK(BM_YoungStepWith100000Live)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_YoungFinishWith100000LiveInGenerationZero(benchmark::State& state) {
    ZKObjectBase* global = MakeGlobal();
    KeepLiveObjects(global);
    double longest = 0;
    int64_t steps = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < MADE_PER_FRAME; ++i) NewStruct();
        double slowest = 0;
        do {
            const auto start = std::chrono::steady_clock::now();
            GC_Collect(-1);
            slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            ++steps;
        } while (!GC_LastStepCompleted());
        state.SetIterationTime(slowest);
        longest = std::max(longest, slowest);
        // Stay in generation 0: the collector starts afresh, so the next collection is a young
        // one again and nothing is promoted. Its records are rebuilt as the reader and the
        // write barrier would have left them.
        GC_Reset();
        for (int32_t slot = 0; slot < ObjectSlots_Capacity(); ++slot) {
            ZKObjectBase* object = ObjectSlots_Get(slot);
            if (object != nullptr) GCGeneration_AddSlot(object->m_generation, slot);
        }
        GC_AddRootObject(GC_OLDEST_GENERATION, global);
        GC_WriteBarrier(global, global->GetOrAddVarByName("live")->pArray);
    }
    state.counters["steps"] = double(steps) / double(state.iterations());
    state.counters["longest_us"] = longest * 1e6;
    Finish(global, "live");
}
BENCHMARK(BM_YoungFinishWith100000LiveInGenerationZero)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
