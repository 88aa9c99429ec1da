// Values, and member names: a struct given member names never seen before (as a parsed JSON
// object or variable_struct_set with made-up keys gives them), beside std::unordered_map taking
// the same new keys. Goal: a cost per new name that does not grow with the names already known.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>

#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/values/RValue.h"
#include "runner/runtime/variables/Variable_Names.h"

static void BM_MakeReal(benchmark::State& state) {
    double d = 0;
    for (auto _ : state) {
        RValue v = RValue_MakeReal(d);
        benchmark::DoNotOptimize(v);
        d += 1;
    }
}
BENCHMARK(BM_MakeReal);

namespace {

int64_t g_nameSerial = 0;

std::string NewName() { return "bench_member_" + std::to_string(g_nameSerial++); }

// state.range(0) new names per run; every run's names are new, so the name tables keep growing
// from run to run as a long game's do.
void BM_StructNewMemberNames(benchmark::State& state) {
    MemoryManager_EnablePools();  // as start-up leaves the manager
    const int32_t names = int32_t(state.range(0));
    ZKObjectBase* object = ZKObjectBase_New(0, MEMBER_KIND_UNSET, OBJECT_KIND_STRUCT, false);
    for (auto _ : state) {
        for (int32_t i = 0; i < names; ++i) *object->GetOrAddVarByName(NewName().c_str()) = RValue_MakeReal(i);
        state.PauseTiming();
        object->ReleaseVariables(true, nullptr);
        state.ResumeTiming();
    }
    state.counters["known_names"] = double(Variable_InstanceNameCount());
    state.SetItemsProcessed(state.iterations() * names);
}
BENCHMARK(BM_StructNewMemberNames)->Arg(10000)->Arg(40000)->Iterations(4)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapNewKeys(benchmark::State& state) {
    const int32_t names = int32_t(state.range(0));
    std::unordered_map<std::string, double> map;
    for (auto _ : state) {
        for (int32_t i = 0; i < names; ++i) map[NewName()] = i;
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * names);
}
BENCHMARK(BM_UnorderedMapNewKeys)->Arg(10000)->Arg(40000)->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace
