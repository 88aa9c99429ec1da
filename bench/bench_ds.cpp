// Data structures as game code drives them: ds built-ins called through the kit's link entries,
// each beside the plain C++ container doing the same work.
//
// Pairs: ds_map set + find of 1 M real keys and of 1 M text keys against std::unordered_map;
// ds_list_add of 1 M values and a 1000 x 1000 ds_grid set + get against a std::vector<RValue>
// loop. BM_DsMapFindNextWalk walks a map with find-first / find-next at 10 000 to 1 000 000 keys:
// linear total time shows as a constant time per step. BM_KitCallFloorGridShape is the kit's call
// path alone with the grid calls' arguments, and BM_DsGridSetDirect the direct entry compiled code
// stores through, beside BM_VectorGridSet.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "runner/library/ds/Ds_Core.h"
#include "runner/library/ds/Ds_Grid.h"
#include "runner/library/ds/Function_Ds.h"
#include "runner/runtime/code/Function_Intrinsic.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "tests/support/Bench_Brief.h"

namespace {

// Each engine case opens a Linked, which fills the process-wide built-in table and links the
// entries declared here; its destructor takes both down again, so an entry must not be called once
// its Linked is gone. The plain cases use the same generated keys, or the same values and loop
// order, without any of that set-up. Work sizes are settled at program start by KEY_COUNT and
// GRID_SIDE. Most lookups feed a sum that is handed to the benchmark library, which keeps the
// compiler from dropping them.
QN_BUILTIN(ds_map_create);
QN_BUILTIN(ds_map_destroy);
QN_BUILTIN(ds_map_set);
QN_BUILTIN(ds_map_find_value);
QN_BUILTIN(ds_map_find_first);
QN_BUILTIN(ds_map_find_next);
QN_BUILTIN(ds_list_create);
QN_BUILTIN(ds_list_destroy);
QN_BUILTIN(ds_list_add);
QN_BUILTIN(ds_grid_create);
QN_BUILTIN(ds_grid_destroy);
QN_BUILTIN(ds_grid_set);
QN_BUILTIN(ds_grid_get);

class Linked {
public:
    // The order matters: Kit_LinkAll comes last, when the built-ins it links are already in the
    // table.
    Linked() {
        Intrinsic_RegisterBuiltins();
        Ds_RegisterBuiltins();
        Kit_LinkAll(nullptr, 0);
    }
    // BM_DsMapFindNextWalk and the grid cases do not destroy the map or grid they create, so the
    // data structures are reset here along with the links and the table.
    ~Linked() {
        Ds_ResetForTest();
        Kit_UnlinkAll();
        Function_FreeTable();
    }
};

// A smoke run only proves that each pair still runs: a hundredth of the keys does that.
const int32_t KEY_COUNT = BenchBrief() ? 10000 : 1000000;

std::vector<double> RealKeys() {
    std::vector<double> keys(KEY_COUNT);
    // Gives 0.25, 1.75, 3.25 and so on: all distinct, never whole, and held exactly by a double.
    // So each set adds a new entry and each find asks for a key that was stored.
    for (int32_t i = 0; i < KEY_COUNT; ++i) keys[size_t(i)] = i * 1.5 + 0.25;
    return keys;
}

std::vector<std::string> TextKeys() {
    std::vector<std::string> keys(KEY_COUNT);
    // The product needs 64 bits: the last of a million keys is 999,999 * 7919 = 7,918,992,081,
    // beyond the range of int32_t.
    for (int32_t i = 0; i < KEY_COUNT; ++i) keys[size_t(i)] = "player_" + std::to_string(int64_t(i) * 7919);
    return keys;
}

// ---- maps with real keys ----

void BM_DsMapSetFindRealKeys(benchmark::State& state) {
    Linked linked;
    const std::vector<double> keys = RealKeys();
    // found also takes the results of the set and destroy calls, which nobody reads.
    qn::Value map, found;
    double sum = 0;
    for (auto _ : state) {
        // The map is made and destroyed within each iteration, so growth from empty and the
        // release of all entries are part of the time. The std::unordered_map beside it likewise
        // lives for one iteration.
        qn::Call(builtin_ds_map_create, nullptr, nullptr, map);
        for (int32_t i = 0; i < KEY_COUNT; ++i) qn::Call(builtin_ds_map_set, nullptr, nullptr, found, map, keys[size_t(i)], double(i));
        for (int32_t i = 0; i < KEY_COUNT; ++i) sum += qn::Call(builtin_ds_map_find_value, nullptr, nullptr, found, map, keys[size_t(i)]).val;
        qn::Call(builtin_ds_map_destroy, nullptr, nullptr, found, map);
    }
    benchmark::DoNotOptimize(sum);
    // One item is a key's set and its find together, not a single call.
    state.SetItemsProcessed(state.iterations() * KEY_COUNT);
}
BENCHMARK(BM_DsMapSetFindRealKeys)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapSetFindRealKeys(benchmark::State& state) {
    const std::vector<double> keys = RealKeys();
    double sum = 0;
    for (auto _ : state) {
        std::unordered_map<double, RValue> map;
        for (int32_t i = 0; i < KEY_COUNT; ++i) map[keys[size_t(i)]] = RValue_MakeReal(i);
        for (int32_t i = 0; i < KEY_COUNT; ++i) {
            auto it = map.find(keys[size_t(i)]);
            // A miss adds 0 rather than reading through end().
            sum += it != map.end() ? it->second.val : 0;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * KEY_COUNT);
}
BENCHMARK(BM_UnorderedMapSetFindRealKeys)->Unit(benchmark::kMillisecond);

// ---- maps with text keys ----

void BM_DsMapSetFindTextKeys(benchmark::State& state) {
    Linked linked;
    const std::vector<std::string> texts = TextKeys();
    // The text values are built before timing starts, so the loop pays for storing and finding
    // them but not for making them from C strings.
    std::vector<qn::Value> keys;
    keys.reserve(texts.size());
    for (const std::string& t : texts) keys.push_back(qn::Value::String(t.c_str()));
    qn::Value map, found;
    double sum = 0;
    for (auto _ : state) {
        qn::Call(builtin_ds_map_create, nullptr, nullptr, map);
        for (int32_t i = 0; i < KEY_COUNT; ++i) qn::Call(builtin_ds_map_set, nullptr, nullptr, found, map, keys[size_t(i)], double(i));
        for (int32_t i = 0; i < KEY_COUNT; ++i) sum += qn::Call(builtin_ds_map_find_value, nullptr, nullptr, found, map, keys[size_t(i)]).val;
        qn::Call(builtin_ds_map_destroy, nullptr, nullptr, found, map);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * KEY_COUNT);
}
BENCHMARK(BM_DsMapSetFindTextKeys)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapSetFindTextKeys(benchmark::State& state) {
    const std::vector<std::string> keys = TextKeys();
    double sum = 0;
    for (auto _ : state) {
        std::unordered_map<std::string, RValue> map;
        // Inserting a new key copies its std::string into the map, which is part of this side's
        // cost.
        for (int32_t i = 0; i < KEY_COUNT; ++i) map[keys[size_t(i)]] = RValue_MakeReal(i);
        for (int32_t i = 0; i < KEY_COUNT; ++i) {
            auto it = map.find(keys[size_t(i)]);
            sum += it != map.end() ? it->second.val : 0;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * KEY_COUNT);
}
BENCHMARK(BM_UnorderedMapSetFindTextKeys)->Unit(benchmark::kMillisecond);

// ---- stepping through a map ----

void BM_DsMapFindNextWalk(benchmark::State& state) {
    Linked linked;
    // A brief run caps the count at 10,000, so the cases for 100,000 and 1,000,000 keys then walk
    // a map of 10,000 as well.
    const int32_t count = int32_t(BenchBrief() ? std::min<int64_t>(state.range(0), 10000) : state.range(0));
    qn::Value map, scratch;
    qn::Call(builtin_ds_map_create, nullptr, nullptr, map);
    const bool realKeys = state.range(1) != 0;
    for (int32_t i = 0; i < count; ++i) {
        // Real keys run 0, 0.5, 1 and text keys entry0, entry1, entry2: distinct either way, so
        // the map ends up with count entries.
        qn::Value key = realKeys ? qn::Value(i * 0.5) : qn::Value::String(("entry" + std::to_string(i)).c_str());
        qn::Call(builtin_ds_map_set, nullptr, nullptr, scratch, map, key, double(i));
    }
    // Counts keys visited over all iterations. Reported as the items, it gives a rate per step
    // that can be compared across map sizes.
    int64_t steps = 0;
    for (auto _ : state) {
        qn::Value key;
        qn::Call(builtin_ds_map_find_first, nullptr, nullptr, key, map);
        // An undefined key is the only thing that ends the walk, so find-next has to answer
        // undefined after the last key.
        while (RValue_Kind(key.Ptr()) != VALUE_UNDEFINED) {
            // key is an argument of the call and also what the answer will replace, so the answer
            // lands in a value of its own and moves over once the call has returned.
            qn::Value next;
            qn::Call(builtin_ds_map_find_next, nullptr, nullptr, next, map, key);
            key = std::move(next);
            ++steps;
        }
    }
    benchmark::DoNotOptimize(steps);
    state.SetItemsProcessed(steps);
}
// Second argument: 0 text keys, 1 real keys.
BENCHMARK(BM_DsMapFindNextWalk)
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

// ---- lists ----

void BM_DsListAdd(benchmark::State& state) {
    Linked linked;
    qn::Value list, scratch;
    for (auto _ : state) {
        // Each iteration starts from a new list with no size given, so the growth of its storage
        // is timed. The vector case reserves nothing either.
        qn::Call(builtin_ds_list_create, nullptr, nullptr, list);
        for (int32_t i = 0; i < KEY_COUNT; ++i) qn::Call(builtin_ds_list_add, nullptr, nullptr, scratch, list, double(i));
        qn::Call(builtin_ds_list_destroy, nullptr, nullptr, scratch, list);
    }
    state.SetItemsProcessed(state.iterations() * KEY_COUNT);
}
BENCHMARK(BM_DsListAdd)->Unit(benchmark::kMillisecond);

void BM_VectorPushBack(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<RValue> list;
        for (int32_t i = 0; i < KEY_COUNT; ++i) {
            const RValue v = RValue_MakeReal(i);
            list.emplace_back();
            // back() is taken after emplace_back because growth can move the elements, which would
            // leave an earlier pointer dangling.
            RValue_InitCopy(&list.back(), &v);
        }
        // Values are released by hand, while the vector still holds them and inside the timed
        // loop, as the counterpart of ds_list_destroy.
        for (RValue& v : list) RValue_Free(&v);
        benchmark::DoNotOptimize(list.data());
    }
    state.SetItemsProcessed(state.iterations() * KEY_COUNT);
}
BENCHMARK(BM_VectorPushBack)->Unit(benchmark::kMillisecond);

// ---- grids ----
// Row by row, as a game fills a map of tiles; both sides walk the cells in storage order.

const int32_t GRID_SIDE = BenchBrief() ? 100 : 1000;

void BM_DsGridSetGet(benchmark::State& state) {
    Linked linked;
    qn::Value grid, scratch;
    // The grid is made once, outside the timed loop, so its allocation is not measured and later
    // iterations overwrite cells that are already set.
    qn::Call(builtin_ds_grid_create, nullptr, nullptr, grid, double(GRID_SIDE), double(GRID_SIDE));
    double sum = 0;
    for (auto _ : state) {
        for (int32_t y = 0; y < GRID_SIDE; ++y)
            for (int32_t x = 0; x < GRID_SIDE; ++x)
                qn::Call(builtin_ds_grid_set, nullptr, nullptr, scratch, grid, double(x), double(y), double(x + y));
        for (int32_t y = 0; y < GRID_SIDE; ++y)
            for (int32_t x = 0; x < GRID_SIDE; ++x)
                sum += qn::Call(builtin_ds_grid_get, nullptr, nullptr, scratch, grid, double(x), double(y)).val;
    }
    benchmark::DoNotOptimize(sum);
    // One item is a set and a get of the same cell, so a full-size iteration counts 1,000,000
    // items for 2,000,000 calls.
    state.SetItemsProcessed(state.iterations() * GRID_SIDE * GRID_SIDE);
}
BENCHMARK(BM_DsGridSetGet)->Unit(benchmark::kMillisecond);

// The kit's call path alone: a built-in that only answers its last argument, called with the
// arguments of ds_grid_set and ds_grid_get. What the grid adds is the difference.
QN_BUILTIN(bench_ds_floor);

// Answers x + y for the arguments of a set and y for those of a get. It reads args[argc - 1]
// unchecked, so it must be called with at least one argument.
void AnswerLast(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t argc, RValue* args) { *result = args[argc - 1]; }

void BM_KitCallFloorGridShape(benchmark::State& state) {
    Linked linked;
    // The same built-in is called below with four arguments and with three, so it is registered
    // with -1 in place of a fixed count.
    Function_Add("bench_ds_floor", AnswerLast, -1);
    // Linked made its links before this name was in the table. They are dropped and made again so
    // that the new entry is linked too.
    Kit_UnlinkAll();
    Kit_LinkAll(nullptr, 0);
    // A plain number stands where the grid would go; AnswerLast never looks at it.
    qn::Value grid(0.0), scratch;
    double sum = 0;
    for (auto _ : state) {
        for (int32_t y = 0; y < GRID_SIDE; ++y)
            for (int32_t x = 0; x < GRID_SIDE; ++x)
                qn::Call(builtin_bench_ds_floor, nullptr, nullptr, scratch, grid, double(x), double(y), double(x + y));
        for (int32_t y = 0; y < GRID_SIDE; ++y)
            for (int32_t x = 0; x < GRID_SIDE; ++x)
                sum += qn::Call(builtin_bench_ds_floor, nullptr, nullptr, scratch, grid, double(x), double(y)).val;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * GRID_SIDE * GRID_SIDE);
}
BENCHMARK(BM_KitCallFloorGridShape)->Unit(benchmark::kMillisecond);

void BM_VectorGridSetGet(benchmark::State& state) {
    std::vector<RValue> cells(size_t(GRID_SIDE) * GRID_SIDE, RValue_MakeReal(0));
    double sum = 0;
    for (auto _ : state) {
        for (int32_t y = 0; y < GRID_SIDE; ++y)
            for (int32_t x = 0; x < GRID_SIDE; ++x) {
                const RValue v = RValue_MakeReal(x + y);
                // Rows lie one after another: with a side of 1000, the cell x = 3, y = 2 is at
                // index 2003. x must stay the inner loop for the walk to follow memory.
                RValue_Assign(&cells[size_t(x + y * GRID_SIDE)], &v);
            }
        for (int32_t y = 0; y < GRID_SIDE; ++y)
            for (int32_t x = 0; x < GRID_SIDE; ++x) {
                RValue out;
                // The cell is copied out instead of being read in place, because ds_grid_get also
                // hands its answer over in a separate value.
                RValue_InitCopy(&out, &cells[size_t(x + y * GRID_SIDE)]);
                sum += out.val;
            }
        benchmark::DoNotOptimize(cells.data());
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * GRID_SIDE * GRID_SIDE);
}
BENCHMARK(BM_VectorGridSetGet)->Unit(benchmark::kMillisecond);

// The direct entry compiled code stores through (no built-in table), beside the plain stores.
void BM_DsGridSetDirect(benchmark::State& state) {
    Linked linked;
    const int32_t grid = DsGrid_Create(GRID_SIDE, GRID_SIDE);
    for (auto _ : state) {
        for (int32_t y = 0; y < GRID_SIDE; ++y)
            for (int32_t x = 0; x < GRID_SIDE; ++x) {
                const RValue v = RValue_MakeReal(x + y);
                // The grid number and coordinates go as integers and the value by pointer, so no
                // qn::Value is built for an argument.
                DsGrid_SetDirect(grid, x, y, &v);
            }
        // Nothing here reads the cells back. This makes the compiler treat memory as observed, so
        // the stores of each pass have to be carried out.
        benchmark::ClobberMemory();
    }
    // One item is a single store here, while in BM_DsGridSetGet it is a set and a get. Compare
    // this figure with BM_VectorGridSet only.
    state.SetItemsProcessed(state.iterations() * GRID_SIDE * GRID_SIDE);
}
BENCHMARK(BM_DsGridSetDirect)->Unit(benchmark::kMillisecond);

void BM_VectorGridSet(benchmark::State& state) {
    std::vector<RValue> cells(size_t(GRID_SIDE) * GRID_SIDE, RValue_MakeReal(0));
    for (auto _ : state) {
        for (int32_t y = 0; y < GRID_SIDE; ++y)
            for (int32_t x = 0; x < GRID_SIDE; ++x) {
                const RValue v = RValue_MakeReal(x + y);
                RValue_Assign(&cells[size_t(x + y * GRID_SIDE)], &v);
            }
        // Both calls are needed: this one lets the address of the cells escape, and the next then
        // forces the pending stores to be written to them.
        benchmark::DoNotOptimize(cells.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * GRID_SIDE * GRID_SIDE);
}
BENCHMARK(BM_VectorGridSet)->Unit(benchmark::kMillisecond);

}  // namespace
