// The built-in call path of compiled code: Builtin_CallByIndex with two real arguments.
#include <benchmark/benchmark.h>

#include "runner/runtime/code/Function_Table.h"

namespace {
void AddReals(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t, RValue* args) {
    *result = RValue_MakeReal(args[0].val + args[1].val);
}

void BM_BuiltinCallByIndexTwoReals(benchmark::State& state) {
    Function_Add("bench_add_reals", AddReals, 2);
    int32_t index = -1;
    Function_FindId("bench_add_reals", &index);
    RValue a = RValue_MakeReal(1.5);
    RValue b = RValue_MakeReal(2.0);
    RValue* args[] = {&a, &b};
    RValue result = RValue_MakeUndefined();
    for (auto _ : state) {
        Builtin_CallByIndex(nullptr, nullptr, &result, 2, index, args);
        benchmark::DoNotOptimize(result);
        a.val += 1;
    }
    state.SetItemsProcessed(state.iterations());
    Function_FreeTable();
}
BENCHMARK(BM_BuiltinCallByIndexTwoReals);
}  // namespace

namespace {
// The same handler called straight through its pointer: the floor the call path is measured against.
void BM_HandlerCalledDirectly(benchmark::State& state) {
    BuiltinHandler handler = AddReals;
    benchmark::DoNotOptimize(handler);
    RValue values[2] = {RValue_MakeReal(1.5), RValue_MakeReal(2.0)};
    RValue result = RValue_MakeUndefined();
    for (auto _ : state) {
        handler(&result, nullptr, nullptr, 2, values);
        benchmark::DoNotOptimize(result);
        values[0].val += 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandlerCalledDirectly);
}  // namespace
