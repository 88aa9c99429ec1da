// Method_Call, the call path of compiled code: a compiled script f(a, b) = a + b called through a
// method value, unbound and bound, and a native function object for comparison. The
// "allocs_per_iter" counter counts the memory manager's allocations during the timed loop (pools
// off, every block from the counting system hook): the compiled path must stay at zero.
#include <benchmark/benchmark.h>

#include "bench/Bench_AllocationCount.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/script_objects/Script_Ref.h"

// f(a, b) = a + b, as game code writes it.
RValue* qnl_Script_callsBenchAdd(ZKObjectBase* self, ZKObjectBase*, RValue* result, int32_t argc, RValue** args) {
    qn::Frame frame("qnl_Script_callsBenchAdd", self);
    qn::Args arg(argc, args);
    frame.Line(1);
    return qn::Return(result, qn::Add(arg[0], arg[1]));
}

namespace {

// The script record the method is made for, for the extent of a benchmark.
class Script {
public:
    Script() { Script_SetFunction(Script_Add("qnl_Script_callsBenchAdd"), qnl_Script_callsBenchAdd); }
    ~Script() { Script_FreeAll(); }
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;
};

void RunCompiledCalls(benchmark::State& state, ZKObjectBase* boundSelf) {
    Script script;
    ZKObjectBase* self = ZKObjectBase_New(0, MEMBER_KIND_UNSET, OBJECT_KIND_STRUCT, false);
    RValue method = RValue_MakeUndefined();
    Method_Create(&method, qnl_Script_callsBenchAdd, boundSelf);
    RValue a = RValue_MakeReal(1.5), b = RValue_MakeReal(2.0);
    RValue* args[] = {&a, &b};
    RValue result = RValue_MakeUndefined();
    AllocationCount allocations;
    allocations.Start();
    for (auto _ : state) {
        Method_Call(self, nullptr, &result, 2, args, &method);
        benchmark::DoNotOptimize(result);
        a.val += 1;
    }
    allocations.Report(state);
    state.SetItemsProcessed(state.iterations());
}

void BM_MethodCallCompiled(benchmark::State& state) { RunCompiledCalls(state, nullptr); }
BENCHMARK(BM_MethodCallCompiled);

void BM_MethodCallCompiledBound(benchmark::State& state) {
    RunCompiledCalls(state, ZKObjectBase_New(0, MEMBER_KIND_UNSET, OBJECT_KIND_STRUCT, false));
}
BENCHMARK(BM_MethodCallCompiledBound);

void AddReals(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t, RValue* args) {
    *result = RValue_MakeReal(args[0].val + args[1].val);
}

// A native function object goes through the argument copy and the temporary root.
void BM_MethodCallNative(benchmark::State& state) {
    RValue method = RValue_MakeUndefined();
    method.pObj = Function_CreateNative(AddReals, 2, false);
    method.kind = VALUE_OBJECT;
    RValue a = RValue_MakeReal(1.5), b = RValue_MakeReal(2.0);
    RValue* args[] = {&a, &b};
    RValue result = RValue_MakeUndefined();
    for (auto _ : state) {
        Method_Call(nullptr, nullptr, &result, 2, args, &method);
        benchmark::DoNotOptimize(result);
        a.val += 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MethodCallNative);

}  // namespace
