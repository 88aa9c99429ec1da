// Dispatching a Step event to 100,000 instances of 10 objects (and to 10,000), as the step's phase does: the
// per-event object list, each object's own instances, the pass stamp and liveness checks, the
// room guards, the nesting count and current-event record, and the call of the compiled event.
// The event's body only counts its calls, so the figure is the dispatch path itself. Beside it,
// the plain C++ loop that calls the same function on the same instances from a vector: the
// floor any dispatch can reach. Goal: 10 ns per instance or less.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "runner/instances/events/Event_Perform.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/objects/Object_Lists.h"
#include "runner/instances/objects/Object_Load.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/startup/GameData.h"
#include "runner/startup/Startup_Floor.h"
#include "tools/datafile/DataFile_Writer.h"

namespace {

int64_t g_steps = 0;

// The Step event every object has: an empty body, apart from the count that proves it ran.
void qnl_Object_bench_Step_0(ZKObjectBase* self, ZKObjectBase*) {
    qn::Frame frame("qnl_Object_bench_Step_0", self);
    ++g_steps;
}
QN_REGISTER(qnl_Object_bench_Step_0);

constexpr int32_t OBJECTS = 10;
// A loaded game of ten objects with a Step event and a room of their instances.
class Game {
public:
    explicit Game(int32_t instances) {
        Runner_InstallHooks();
        MemoryManager_EnablePools();  // as start-up leaves the manager
        DataFileDesc d;
        for (int32_t i = 0; i < OBJECTS; ++i) {
            DataFileObject o{"objBench" + std::to_string(i)};
            o.events = {{3, 0, "qnl_Object_bench_Step_0"}};
            d.objects.push_back(o);
        }
        m_image = DataFile_Write(d, nullptr);
        GameData_ReadHeaders(m_image.data(), m_image.size());
        GameData_ProcessChunks(m_image.data(), m_image.size());
        ObjectLists_Build();
        Room_SetCurrentInstanceList(&m_list);
        for (int32_t i = 0; i < instances; ++i) {
            auto* instance = new CInstance(0, 0, 100001 + i, i % OBJECTS, true);
            instance->RelinkToRoom();
            made.push_back(instance);
        }
    }
    ~Game() {
        for (CInstance* instance : made) instance->FreeNow(false);
        Room_SetCurrentInstanceList(nullptr);
        ObjectLists_Free();
        Object_InitTable();
        Script_FreeAll();
        Kit_UnlinkAll();
        Code_FreeEntries();
        Function_FreeTable();
        Variable_FreeBuiltIns();
        GameData_Reset();
        InstanceLists_ResetForTest();
    }

    std::vector<CInstance*> made;

private:
    RoomInstanceList m_list;
    std::vector<uint8_t> m_image;
};

void Report(benchmark::State& state) {
    state.counters["per_instance"] = benchmark::Counter(double(state.iterations()) * double(state.range(0)),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DispatchStepToObjects(benchmark::State& state) {
    Game game(int32_t(state.range(0)));
    g_steps = 0;
    for (auto _ : state) Event_DispatchToObjects(3, 0);
    if (g_steps != int64_t(state.iterations()) * state.range(0)) state.SkipWithError("not every instance stepped");
    benchmark::DoNotOptimize(g_steps);
    Report(state);
}
// 100,000 instances is the goal's case; 10,000 fit in the caches and show the path without the
// walk's memory traffic.
BENCHMARK(BM_DispatchStepToObjects)->Arg(100000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The floor: the same compiled function called directly on each instance from a vector.
void BM_PlainLoopCallingTheFunction(benchmark::State& state) {
    Game game(int32_t(state.range(0)));
    g_steps = 0;
    void (*volatile step)(ZKObjectBase*, ZKObjectBase*) = qnl_Object_bench_Step_0;
    for (auto _ : state)
        for (CInstance* instance : game.made) step(instance, instance);
    if (g_steps != int64_t(state.iterations()) * state.range(0)) state.SkipWithError("not every instance stepped");
    benchmark::DoNotOptimize(g_steps);
    Report(state);
}
BENCHMARK(BM_PlainLoopCallingTheFunction)->Arg(100000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
