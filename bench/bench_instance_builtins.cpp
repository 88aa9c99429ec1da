// The instance built-ins as game code calls them, through the kit's built-in links, over a room of
// 10,000 cars: instance_number of the car object, instance_exists of every car's id,
// instance_nearest from 100 points, and a with-block over the car object summing each x through
// the kit's variable link. Beside each, the plain C++ loop over the same cars held in a vector
// (position and a live flag), doing the same work. Every answer is summed and checked.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "runner/instances/collision/Function_Collision.h"
#include "runner/instances/Function_Instance.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_Variables.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/code/Function_Intrinsic.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/runtime/variables/Variable_BuiltInOrder.h"
#include "runner/runtime/variables/Variable_With.h"
#include "runner/startup/Startup_Floor.h"

// Each benchmark builds its own CarTown, which fills the runner's tables, links the kit and makes
// the same cars twice: as instances in a room and as plain records at matching indexes. A kit
// benchmark and its plain partner therefore work on equal data, with setup and teardown outside
// the timed loop. The tables, links and current room are global, so one town must be torn down
// before the next is built. Answers accumulate over the iterations and are checked after the loop,
// where a mismatch marks the run with SkipWithError.
QN_BUILTIN(instance_number);
QN_BUILTIN(instance_exists);
QN_BUILTIN(instance_nearest);
QN_BUILTIN_VARIABLE(x);

namespace {

constexpr int32_t CARS = 10000;
constexpr int32_t CAR_OBJECT = 0;
// Car i has id FIRST_CAR_ID + i, so ids run from 100001 to 110000 and an id converts to an index
// by subtraction.
constexpr int32_t FIRST_CAR_ID = 100001;
constexpr float TOWN = 4096;
constexpr int32_t NEAREST_QUERIES = 100;

// A car as plain C++ keeps it.
struct PlainCar {
    float x, y;
    bool live;
};

class CarTown {
public:
    // The order matters: the built-in variables and functions are registered before Kit_LinkAll,
    // so the links declared at the top have entries to bind to, and the room is made current
    // before cars enter it.
    CarTown() {
        Runner_InstallHooks();
        Object_Add(CAR_OBJECT)->name = "objCar";
        Variable_InitBuiltIns();
        Instance_RegisterBuiltInVariables();
        Intrinsic_RegisterBuiltins();
        Instance_RegisterBuiltins();
        Collision_RegisterBuiltins();
        Kit_LinkAll(nullptr, 0);
        Common_SetCurrentRoom(&m_room);
        // A fixed seed gives each town the same cars and query points, which keeps separate
        // benchmarks comparable.
        std::mt19937 random(3612);
        std::uniform_real_distribution<float> at(0, TOWN);
        for (int32_t i = 0; i < CARS; ++i) {
            const float x = at(random), y = at(random);
            auto* car = new CInstance(x, y, FIRST_CAR_ID + i, CAR_OBJECT, true);
            m_room.InsertActive(car);
            // The room insertion above and this id registration are separate steps; lookups by id
            // depend on this one.
            Instance_RegisterId(car);
            cars.push_back(car);
            plain.push_back({x, y, true});
        }
        for (int32_t i = 0; i < NEAREST_QUERIES; ++i) points.push_back({at(random), at(random), true});
        // Runs last because NearestId scans the finished plain vector; the answers are ready
        // before timing starts.
        for (const PlainCar& p : points) nearestIds.push_back(NearestId(p));
    }
    // The nearest car's id, found by the plain loop in doubles (the answers the queries must give).
    int32_t NearestId(const PlainCar& p) const {
        // Squared distances in the town stay near 2 * 4096 * 4096 = 33,554,432 at most, so the
        // first live car always replaces this start value. With no live car the result stays -4.
        double best = 1e300;
        int32_t bestId = -4;
        for (size_t i = 0; i < plain.size(); ++i) {
            const PlainCar& car = plain[i];
            if (!car.live) continue;
            // Squared distance orders cars as true distance does, so no square root is taken:
            // offsets of 3 and 4 compare as 25.
            const double dx = double(car.x) - p.x, dy = double(car.y) - p.y, d = dy * dy + dx * dx;
            // The strict comparison keeps the earliest car on a tie. Index 5 gives id 100006.
            if (d < best) best = d, bestId = FIRST_CAR_ID + int32_t(i);
        }
        return bestId;
    }
    // Undoes the setup, largely in reverse: the cars go first, while their room and object still
    // exist, and the kit is unlinked before the function and variable tables are freed.
    ~CarTown() {
        for (CInstance* car : cars) car->FreeNow(false);
        // m_room is destroyed right after this body, so the global pointer to it must be cleared
        // here.
        Common_SetCurrentRoom(nullptr);
        Kit_UnlinkAll();
        Function_FreeTable();
        Variable_FreeBuiltIns();
        Object_FreeAll();
        InstanceLists_ResetForTest();
    }

    std::vector<CInstance*> cars;
    std::vector<PlainCar> plain;
    std::vector<PlainCar> points;  // the nearest queries' points
    std::vector<int32_t> nearestIds;  // and their answers

private:
    CRoom m_room;
};

// ---- instance_number ----

void BM_KitInstanceNumber10000(benchmark::State& state) {
    CarTown town;
    qn::Value result;
    double counted = 0;
    for (auto _ : state) {
        qn::Call(builtin_instance_number, nullptr, nullptr, result, double(CAR_OBJECT));
        counted += result.Get().val;
    }
    // Both sides are whole numbers held in doubles, exact at these sizes, so plain inequality is
    // enough.
    if (counted != double(CARS) * double(state.iterations())) state.SkipWithError("wrong count");
    // One call counts as 10,000 cars, which makes its rate comparable with the loop that visits
    // each car.
    state.SetItemsProcessed(state.iterations() * CARS);
}
BENCHMARK(BM_KitInstanceNumber10000)->Unit(benchmark::kMicrosecond);

void BM_PlainLoopNumber10000(benchmark::State& state) {
    CarTown town;
    int64_t counted = 0;
    for (auto _ : state) {
        int32_t n = 0;
        for (const PlainCar& car : town.plain) n += car.live ? 1 : 0;
        // Forces a count in each iteration; the vector never changes, so the compiler could
        // otherwise reuse one result.
        benchmark::DoNotOptimize(n);
        counted += n;
    }
    if (counted != int64_t(CARS) * state.iterations()) state.SkipWithError("wrong count");
    state.SetItemsProcessed(state.iterations() * CARS);
}
BENCHMARK(BM_PlainLoopNumber10000)->Unit(benchmark::kMicrosecond);

// ---- instance_exists ----

// instance_exists(id) for every car's id.
void BM_KitInstanceExists10000Ids(benchmark::State& state) {
    CarTown town;
    qn::Value result;
    int64_t found = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < CARS; ++i) {
            qn::Call(builtin_instance_exists, nullptr, nullptr, result, double(FIRST_CAR_ID + i));
            // Truth turns the returned value into a yes or no, so each live id adds one and a full
            // pass adds 10,000.
            found += qn::Truth(result) ? 1 : 0;
        }
    }
    if (found != int64_t(CARS) * state.iterations()) state.SkipWithError("a car went missing");
    state.SetItemsProcessed(state.iterations() * CARS);
}
BENCHMARK(BM_KitInstanceExists10000Ids)->Unit(benchmark::kMicrosecond);

// The baseline: each id indexes the vector directly, its flag read.
void BM_PlainLoopExists10000Ids(benchmark::State& state) {
    CarTown town;
    int64_t found = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < CARS; ++i) {
            // As an unsigned index, an id below the first would become a huge number and fail the
            // bounds test on the next line.
            const size_t at = size_t((FIRST_CAR_ID + i) - FIRST_CAR_ID);
            found += at < town.plain.size() && town.plain[at].live ? 1 : 0;
        }
        benchmark::DoNotOptimize(found);
    }
    if (found != int64_t(CARS) * state.iterations()) state.SkipWithError("a car went missing");
    state.SetItemsProcessed(state.iterations() * CARS);
}
BENCHMARK(BM_PlainLoopExists10000Ids)->Unit(benchmark::kMicrosecond);

// ---- instance_nearest ----

void BM_KitInstanceNearest100Queries(benchmark::State& state) {
    CarTown town;
    qn::Value result;
    int64_t idSum = 0;
    int64_t wrong = 0;
    for (auto _ : state) {
        for (size_t q = 0; q < town.points.size(); ++q) {
            const PlainCar& p = town.points[q];
            qn::Call(builtin_instance_nearest, nullptr, nullptr, result, double(p.x), double(p.y), double(CAR_OBJECT));
            const int32_t id = result.Get().v32;  // an instance reference holds the id
            // Mismatches are counted rather than ending the loop, so each pass does the same
            // amount of work.
            wrong += id != town.nearestIds[q] ? 1 : 0;
            idSum += id;
        }
    }
    if (wrong != 0) state.SkipWithError("a query found another car than the nearest");
    // With no mismatches, this benchmark and its plain partner report the same mean.
    state.counters["mean_id"] = double(idSum) / double(state.iterations() * NEAREST_QUERIES);
    state.SetItemsProcessed(state.iterations() * NEAREST_QUERIES * CARS);
}
BENCHMARK(BM_KitInstanceNearest100Queries)->Unit(benchmark::kMicrosecond);

void BM_PlainLoopNearest100Queries(benchmark::State& state) {
    CarTown town;
    int64_t idSum = 0;
    int64_t wrong = 0;
    for (auto _ : state) {
        for (size_t q = 0; q < town.points.size(); ++q) {
            // The same function produced the expected answers; the comparison and sum below mirror
            // the kit benchmark's work for each query.
            const int32_t id = town.NearestId(town.points[q]);
            wrong += id != town.nearestIds[q] ? 1 : 0;
            idSum += id;
        }
    }
    if (wrong != 0) state.SkipWithError("a query found another car than the nearest");
    state.counters["mean_id"] = double(idSum) / double(state.iterations() * NEAREST_QUERIES);
    state.SetItemsProcessed(state.iterations() * NEAREST_QUERIES * CARS);
}
BENCHMARK(BM_PlainLoopNearest100Queries)->Unit(benchmark::kMicrosecond);

// ---- with ----

// with (objCar) total += x;
void BM_KitWithOver10000(benchmark::State& state) {
    CarTown town;
    double total = 0;
    int64_t visited = 0;
    // An object index as the target selects that object's instances.
    const RValue target = RValue_MakeReal(CAR_OBJECT);
    for (auto _ : state) {
        ZKObjectBase* self = nullptr;
        ZKObjectBase* other = nullptr;
        WithRecord with;
        // A positive result means self already stands on the first instance, hence the do-while:
        // the body runs before With_Next moves self on, and the loop ends when With_Next finds no
        // further instance.
        if (With_Begin(&with, &self, &other, &target) > 0) {
            do {
                qn::Value x = qn::BuiltIn(self, bvar_x);
                total += x.Get().val;
                ++visited;
            } while (With_Next(&with, &self));
        }
        // Called whether or not anything was visited, so each With_Begin is paired with an end.
        With_End(&with, &self, &other);
    }
    benchmark::DoNotOptimize(total);
    // The check is on the number of visits; total only keeps the reads of x from being dropped.
    if (visited != int64_t(CARS) * state.iterations()) state.SkipWithError("the with-block missed cars");
    state.SetItemsProcessed(visited);
}
BENCHMARK(BM_KitWithOver10000)->Unit(benchmark::kMicrosecond);

void BM_PlainLoopWithOver10000(benchmark::State& state) {
    CarTown town;
    double total = 0;
    int64_t visited = 0;
    for (auto _ : state) {
        for (const PlainCar& car : town.plain) {
            // All cars are live here, but the flag is still read so that the loop pays for the
            // test.
            if (!car.live) continue;
            total += car.x;
            ++visited;
        }
        // Makes the running total needed in each iteration, so the passes cannot be merged or
        // removed.
        benchmark::DoNotOptimize(total);
    }
    if (visited != int64_t(CARS) * state.iterations()) state.SkipWithError("the loop missed cars");
    state.SetItemsProcessed(visited);
}
BENCHMARK(BM_PlainLoopWithOver10000)->Unit(benchmark::kMicrosecond);

}  // namespace
