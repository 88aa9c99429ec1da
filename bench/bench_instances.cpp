// Instance bookkeeping at scale: create N instances of one object in a room (each into its
// object's list, the room's list and the id table, with a member set through the kit), walk them
// with a with-block over all (-3) reading that member through the kit as compiled code does, then
// destroy them all. The "per_instance" counter is the time per instance for the whole round; it
// stays flat from 5,000 to 50,000 instances when every step is O(1).
#include <benchmark/benchmark.h>

#include <vector>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/runtime/code/Function_Intrinsic.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/variables/Variable_With.h"
#include "runner/startup/Startup_Floor.h"

QN_VARIABLE(bench_fuel);

namespace {

constexpr int32_t CAR_OBJECT = 2;
constexpr int32_t FIRST_ID = 100000;

// A room with a car object, the runner's hooks in place and the kit linked, for one benchmark.
class Room {
public:
    Room() {
        Runner_InstallHooks();
        Object_Add(CAR_OBJECT)->name = "objCar";
        Room_SetCurrentInstanceList(&m_list);
        Intrinsic_RegisterBuiltins();
        Kit_LinkAll(nullptr, 0);
    }
    ~Room() {
        Kit_UnlinkAll();
        Function_FreeTable();
        Room_SetCurrentInstanceList(nullptr);
        Object_FreeAll();
        InstanceLists_ResetForTest();
    }

private:
    RoomInstanceList m_list;
};

void BM_InstancesCreateWalkAllDestroy(benchmark::State& state) {
    const int32_t count = int32_t(state.range(0));
    Room room;
    std::vector<CInstance*> made;
    made.reserve(size_t(count));
    double total = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < count; ++i) {
            auto* instance = new CInstance(float(i), 0, FIRST_ID + i, CAR_OBJECT, true);
            instance->RelinkToRoom();
            Instance_RegisterId(instance);
            qn::SetMember(instance, var_bench_fuel, RValue_MakeReal(i));
            made.push_back(instance);
        }

        // with (all) total += bench_fuel;
        ZKObjectBase* self = nullptr;
        ZKObjectBase* other = nullptr;
        WithRecord with;
        const RValue all = RValue_MakeReal(-3);
        if (With_Begin(&with, &self, &other, &all) > 0) {
            do {
                qn::Value fuel = qn::Member(self, var_bench_fuel);
                total += fuel.Get().val;
            } while (With_Next(&with, &self));
        }
        With_End(&with, &self, &other);

        for (CInstance* instance : made) instance->FreeNow(false);
        made.clear();
    }
    benchmark::DoNotOptimize(total);
    const double expected = double(count) * (count - 1) / 2 * double(state.iterations());
    if (total != expected) state.SkipWithError("the walk did not visit every instance once");
    state.counters["per_instance"] =
        benchmark::Counter(double(count) * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InstancesCreateWalkAllDestroy)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
