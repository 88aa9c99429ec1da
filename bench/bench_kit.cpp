// The compiled-script kit's call paths: a built-in through its link entry (the path of
// bench_builtins.cpp's BM_BuiltinCallByIndexTwoReals, plus the kit's argument list), a compiled
// script f(a, b) = a + b called through a method value, and the frame guard, whose
// "allocs_per_iter" counter counts the memory manager's allocations (pools off, every block from
// the counting system hook).
//
// Game loops: `for (var i = 0; i < n; i++) s = f(s, i);` with f(a, b) = a + b, and
// `for (var i = 0; i < n; i++) s += abs(i - 5e6);`, written through the kit as compiled game code
// writes them, each beside the plain C++ loop (the call loop also inside a compiled function, as
// game code runs it, with f in the plain form, and with f written to its result by hand, without
// the mark of a function that writes its result only once its body is done). Goals: at least 150 M calls/s and 130 M iterations/s. The same two loops
// run in Lua 5.4 and in the LuaJIT interpreter (its compiler off), the peers; every loop's sum is
// checked.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "bench/Bench_AllocationCount.h"
#include "bench/Bench_LuaPeers.h"
#include "runner/library/math/Function_Math.h"
#include "runner/library/values/Function_String.h"
#include "runner/runtime/code/Function_Intrinsic.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/kit/Script_Kit.h"

// f(a, b) = a + b, as game code writes it: every way out returns a value.
QN_VALUE_SCRIPT_FUNCTION(kitBenchAdd) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(1);
    return qn::Add(arg[0], arg[1]);
}

// The same function in the plain form, as game code writes a script that may leave its result
// unset on some way out.
QN_SCRIPT_FUNCTION(kitBenchAddPlain) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(1);
    return qn::Return(result, qn::Add(arg[0], arg[1]));
}

// The same function written to its result by hand, without the mark: the call into a fresh value.
RValue* qnl_Script_kitBenchAddByHand(ZKObjectBase* self, ZKObjectBase*, RValue* result, int32_t argc, RValue** args) {
    qn::Frame frame("qnl_Script_kitBenchAddByHand", self);
    qn::Args arg(argc, args);
    frame.Line(1);
    return qn::Return(result, qn::Add(arg[0], arg[1]));
}
QN_REGISTER(qnl_Script_kitBenchAddByHand);

namespace {

QN_BUILTIN(bench_kit_add);
QN_BUILTIN(abs);
QN_SCRIPT(kitBenchAdd);
QN_SCRIPT(kitBenchAddPlain);
QN_SCRIPT(kitBenchAddByHand);
QN_GLOBAL(kitBenchAddGlobal);

constexpr double LOOP_COUNT = 1e7;
// The loops' sums: 0 + 1 + ... + (n - 1), and |0 - 5e6| + ... + |(n - 1) - 5e6|, both exact in
// doubles.
constexpr double CALL_LOOP_SUM = LOOP_COUNT * (LOOP_COUNT - 1) / 2;
constexpr double ABS_LOOP_SUM = 5e6 * 5e6;

void CheckSum(benchmark::State& state, double sum, double expected) {
    if (sum != expected) state.SkipWithError("the loop made another sum");
}

void AddReals(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t, RValue* args) {
    *result = RValue_MakeReal(args[0].val + args[1].val);
}

// Registers the built-in and the script and links the kit, for the extent of a benchmark.
class Linked {
public:
    Linked() {
        Intrinsic_RegisterBuiltins();
        Math_RegisterBuiltins();
        String_RegisterBuiltins();
        Function_Add("bench_kit_add", AddReals, 2);
        Script_Add("qnl_Script_kitBenchAdd");
        Script_Add("qnl_Script_kitBenchAddPlain");
        Script_Add("qnl_Script_kitBenchAddByHand");
        const char* codeEntries[] = {"qnl_Script_kitBenchAdd", "qnl_Script_kitBenchAddPlain",
                                     "qnl_Script_kitBenchAddByHand"};
        Kit_LinkAll(codeEntries, 3);
    }
    ~Linked() {
        Kit_UnlinkAll();
        Script_FreeAll();
        Function_FreeTable();
    }
};

void BM_KitBuiltinCallTwoReals(benchmark::State& state) {
    Linked linked;
    RValue a = RValue_MakeReal(1.5);
    RValue b = RValue_MakeReal(2.0);
    qn::Value result;
    for (auto _ : state) {
        qn::Call(builtin_bench_kit_add, nullptr, nullptr, result, a, b);
        benchmark::DoNotOptimize(result.Get());
        a.val += 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KitBuiltinCallTwoReals);

void BM_KitScriptThroughMethodValue(benchmark::State& state) {
    Linked linked;
    qn::Value method = qn::MethodValue(qnl_Script_kitBenchAdd, nullptr);
    qn::Value a(1.5), b(2.0);
    qn::Value result;
    for (auto _ : state) {
        qn::CallMethod(method, nullptr, nullptr, result, a, b);
        benchmark::DoNotOptimize(result.Get());
        a.Ptr()->val += 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KitScriptThroughMethodValue);

// The same script called through a global variable, as `global.f = kitBenchAdd_method;
// global.f(a, b)` calls it (the method value bound to the global scope, as a script file's
// top-level code binds its functions).
void BM_KitScriptThroughGlobal(benchmark::State& state) {
    Linked linked;
    qn::Start();
    qn::DefineGlobalFunction(global_kitBenchAddGlobal, qnl_Script_kitBenchAdd);
    qn::Value a(1.5), b(2.0);
    qn::Value result;
    for (auto _ : state) {
        qn::CallMethod(qn::Global(global_kitBenchAddGlobal), nullptr, nullptr, result, a, b);
        benchmark::DoNotOptimize(result.Get());
        a.Ptr()->val += 1;
    }
    state.SetItemsProcessed(state.iterations());
    qn::End();
}
BENCHMARK(BM_KitScriptThroughGlobal);

// The same script called through its function id, as `var f = kitBenchAdd; f(a, b)` calls it.
void BM_KitScriptThroughFunctionId(benchmark::State& state) {
    Linked linked;
    qn::Value id(double(script_kitBenchAdd.id));
    qn::Value a(1.5), b(2.0);
    qn::Value result;
    for (auto _ : state) {
        qn::CallMethod(id, nullptr, nullptr, result, a, b);
        benchmark::DoNotOptimize(result.Get());
        a.Ptr()->val += 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KitScriptThroughFunctionId);

// The same script called directly, without the method value: what the method call costs.
void BM_KitScriptCalledDirectly(benchmark::State& state) {
    Linked linked;
    RValue a = RValue_MakeReal(1.5), b = RValue_MakeReal(2.0);
    RValue* args[] = {&a, &b};
    RValue result = RValue_MakeUndefined();
    auto* volatile function = qnl_Script_kitBenchAdd;
    for (auto _ : state) {
        function(nullptr, nullptr, &result, 2, args);
        benchmark::DoNotOptimize(result);
        a.val += 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KitScriptCalledDirectly);

// for (var i = 0; i < n; i++) s = f(s, i);
void LoopScriptCall(benchmark::State& state, const qn::ScriptLink& f) {
    Linked linked;
    ZKObjectBase* self = nullptr;
    ZKObjectBase* other = nullptr;
    for (auto _ : state) {
        qn::Value s(0.0);
        for (qn::Value i(0.0); qn::Less(i, LOOP_COUNT); i += 1) qn::CallScript(f, self, other, s, s, i);
        CheckSum(state, s.Get().val, CALL_LOOP_SUM);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(LOOP_COUNT));
}

void BM_KitLoopScriptCall(benchmark::State& state) { LoopScriptCall(state, script_kitBenchAdd); }
BENCHMARK(BM_KitLoopScriptCall)->Unit(benchmark::kMillisecond);

// The same loop calling the function in the plain form.
void BM_KitLoopScriptCallPlainForm(benchmark::State& state) { LoopScriptCall(state, script_kitBenchAddPlain); }
BENCHMARK(BM_KitLoopScriptCallPlainForm)->Unit(benchmark::kMillisecond);

// The same loop calling the function written without the mark.
void BM_KitLoopScriptCallWithoutTheMark(benchmark::State& state) { LoopScriptCall(state, script_kitBenchAddByHand); }
BENCHMARK(BM_KitLoopScriptCallWithoutTheMark)->Unit(benchmark::kMillisecond);

// The same loop where game code runs it: inside a compiled function (an event or a script), whose
// frame is open under every call the loop makes.
RValue* KitBenchLoop(ZKObjectBase* self, ZKObjectBase* other, RValue* result, int32_t argc, RValue** args) {
    qn::Frame frame("qnl_Script_kitBenchLoop", self);
    qn::Args arg(argc, args);
    frame.Line(1);
    qn::Value s(0.0);
    for (qn::Value i(0.0); qn::Less(i, LOOP_COUNT); i += 1) qn::CallScript(script_kitBenchAdd, self, other, s, s, i);
    return qn::Return(result, std::move(s));
}

void BM_KitLoopScriptCallInsideAFunction(benchmark::State& state) {
    Linked linked;
    auto* volatile run = KitBenchLoop;
    for (auto _ : state) {
        qn::Value s;
        run(nullptr, nullptr, s.Ptr(), 0, nullptr);
        CheckSum(state, s.Get().val, CALL_LOOP_SUM);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(LOOP_COUNT));
}
BENCHMARK(BM_KitLoopScriptCallInsideAFunction)->Unit(benchmark::kMillisecond);

constexpr const char* LUA_CALL_LOOP = R"(
    local n = ...
    local function f(a, b) return a + b end
    local s = 0.0
    for i = 0.0, n - 1 do s = f(s, i) end
    return s
)";

void BM_LuaJitInterpreterLoopCall(benchmark::State& state) {
    lua_peer::RunLoop(state, lua_peer::Engine::LuaJitInterpreter, LUA_CALL_LOOP, LOOP_COUNT, CALL_LOOP_SUM);
}
BENCHMARK(BM_LuaJitInterpreterLoopCall)->Unit(benchmark::kMillisecond);

void BM_Lua54LoopCall(benchmark::State& state) {
    lua_peer::RunLoop(state, lua_peer::Engine::Lua54, LUA_CALL_LOOP, LOOP_COUNT, CALL_LOOP_SUM);
}
BENCHMARK(BM_Lua54LoopCall)->Unit(benchmark::kMillisecond);

[[gnu::noinline]] double PlainAdd(double a, double b) { return a + b; }

void BM_PlainLoopCall(benchmark::State& state) {
    for (auto _ : state) {
        double s = 0;
        for (double i = 0; i < LOOP_COUNT; i += 1) s = PlainAdd(s, i);
        CheckSum(state, s, CALL_LOOP_SUM);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(LOOP_COUNT));
}
BENCHMARK(BM_PlainLoopCall)->Unit(benchmark::kMillisecond);

// The floor of the compiled-function calling contract, in plain C++ with no kit: the function
// reads its arguments through pointers and writes a result its caller hands it, and since s is
// also an argument, s = f(s, i) runs f into a fresh value and copies that into s (in halves, as the
// kit does). The sum goes through memory twice a call, from f's store to the caller's copy and
// from there to the next call's read: what any caller of this contract pays, beside the kit's loop.
[[gnu::noinline]] RValue* PlainAddThroughTheContract(ZKObjectBase*, ZKObjectBase*, RValue* result, int32_t argc,
                                                     RValue** args) {
    if (argc < 2 || RValue_Kind(args[0]) != VALUE_REAL || RValue_Kind(args[1]) != VALUE_REAL) [[unlikely]]
        return result;
    *result = RValue_MakeReal(args[0]->val + args[1]->val);
    return result;
}

void BM_PlainLoopCallThroughTheContract(benchmark::State& state) {
    auto* volatile function = PlainAddThroughTheContract;
    for (auto _ : state) {
        RValue s = RValue_MakeReal(0.0);
        for (RValue i = RValue_MakeReal(0.0); i.val < LOOP_COUNT; i.val += 1) {
            RValue fresh = RValue_MakeUndefined();
            RValue* args[] = {&s, &i};
            function(nullptr, nullptr, &fresh, 2, args);
            qn::detail::CopyHalves(s, fresh);
        }
        CheckSum(state, s.val, CALL_LOOP_SUM);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(LOOP_COUNT));
}
BENCHMARK(BM_PlainLoopCallThroughTheContract)->Unit(benchmark::kMillisecond);

// for (var i = 0; i < n; i++) s += abs(i - 5e6);
void BM_KitLoopBuiltinAbs(benchmark::State& state) {
    Linked linked;
    ZKObjectBase* self = nullptr;
    ZKObjectBase* other = nullptr;
    for (auto _ : state) {
        qn::Value s(0.0);
        qn::Value magnitude;
        for (qn::Value i(0.0); qn::Less(i, LOOP_COUNT); i += 1) {
            qn::Call(builtin_abs, self, other, magnitude, qn::Sub(i, 5e6));
            s += magnitude;
        }
        CheckSum(state, s.Get().val, ABS_LOOP_SUM);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(LOOP_COUNT));
}
BENCHMARK(BM_KitLoopBuiltinAbs)->Unit(benchmark::kMillisecond);

constexpr const char* LUA_ABS_LOOP = R"(
    local n = ...
    local abs = math.abs
    local s = 0.0
    for i = 0.0, n - 1 do s = s + abs(i - 5e6) end
    return s
)";

void BM_LuaJitInterpreterLoopAbs(benchmark::State& state) {
    lua_peer::RunLoop(state, lua_peer::Engine::LuaJitInterpreter, LUA_ABS_LOOP, LOOP_COUNT, ABS_LOOP_SUM);
}
BENCHMARK(BM_LuaJitInterpreterLoopAbs)->Unit(benchmark::kMillisecond);

void BM_Lua54LoopAbs(benchmark::State& state) {
    lua_peer::RunLoop(state, lua_peer::Engine::Lua54, LUA_ABS_LOOP, LOOP_COUNT, ABS_LOOP_SUM);
}
BENCHMARK(BM_Lua54LoopAbs)->Unit(benchmark::kMillisecond);

void BM_PlainLoopAbs(benchmark::State& state) {
    for (auto _ : state) {
        double s = 0;
        for (double i = 0; i < LOOP_COUNT; i += 1) {
            double magnitude = std::fabs(i - 5e6);
            benchmark::DoNotOptimize(magnitude);
            s += magnitude;
        }
        CheckSum(state, s, ABS_LOOP_SUM);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(LOOP_COUNT));
}
BENCHMARK(BM_PlainLoopAbs)->Unit(benchmark::kMillisecond);

// The same loop through other kinds of built-in, each beside the peer's same function held in a
// local: one that has no inline form (sqrt, with its argument checks), two of several arguments
// (max and min, any count), and a string built-in (string_length of a constant text).
//   s += sqrt(i);  s += max(i - 5e6, 5e6 - i);  s += min(i, 5e6);  s += string_length("delivery");
QN_BUILTIN(sqrt);
QN_BUILTIN(max);
QN_BUILTIN(min);
QN_BUILTIN(string_length);
const qn::ConstString DELIVERY_TEXT("delivery");

// The sum of sqrt(i) in the loop's order: the peers add the same correctly rounded roots.
double SqrtLoopSum() {
    double s = 0;
    for (double i = 0; i < LOOP_COUNT; i += 1) s += std::sqrt(i);
    return s;
}
// min(i, 5e6): i itself below 5e6, then 5e6 for the other half.
constexpr double MIN_LOOP_SUM = 5e6 * (5e6 - 1) / 2 + 5e6 * 5e6;
constexpr double STRING_LOOP_SUM = 8 * LOOP_COUNT;

// for (var i = 0; i < n; i++) s += <call>; where call(made, i) makes the built-in's result.
template <typename MakeCall>
void KitBuiltinLoop(benchmark::State& state, double expected, MakeCall call) {
    Linked linked;
    for (auto _ : state) {
        qn::Value s(0.0);
        qn::Value made;
        for (qn::Value i(0.0); qn::Less(i, LOOP_COUNT); i += 1) {
            call(made, i);
            s += made;
        }
        CheckSum(state, s.Get().val, expected);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(LOOP_COUNT));
}

void BM_KitLoopBuiltinSqrt(benchmark::State& state) {
    KitBuiltinLoop(state, SqrtLoopSum(),
                   [](qn::Value& made, const qn::Value& i) { qn::Call(builtin_sqrt, nullptr, nullptr, made, i); });
}
BENCHMARK(BM_KitLoopBuiltinSqrt)->Unit(benchmark::kMillisecond);

void BM_KitLoopBuiltinMax(benchmark::State& state) {
    KitBuiltinLoop(state, ABS_LOOP_SUM, [](qn::Value& made, const qn::Value& i) {
        qn::Call(builtin_max, nullptr, nullptr, made, qn::Sub(i, 5e6), qn::Sub(5e6, i));
    });
}
BENCHMARK(BM_KitLoopBuiltinMax)->Unit(benchmark::kMillisecond);

void BM_KitLoopBuiltinMin(benchmark::State& state) {
    KitBuiltinLoop(state, MIN_LOOP_SUM,
                   [](qn::Value& made, const qn::Value& i) { qn::Call(builtin_min, nullptr, nullptr, made, i, 5e6); });
}
BENCHMARK(BM_KitLoopBuiltinMin)->Unit(benchmark::kMillisecond);

void BM_KitLoopBuiltinStringLength(benchmark::State& state) {
    KitBuiltinLoop(state, STRING_LOOP_SUM, [](qn::Value& made, const qn::Value&) {
        qn::Call(builtin_string_length, nullptr, nullptr, made, DELIVERY_TEXT);
    });
}
BENCHMARK(BM_KitLoopBuiltinStringLength)->Unit(benchmark::kMillisecond);

// The floor of the contract in this loop: a built-in whose handler only adds its two reals.
void BM_KitLoopBuiltinOnlyAdding(benchmark::State& state) {
    KitBuiltinLoop(state, CALL_LOOP_SUM + 5e6 * LOOP_COUNT, [](qn::Value& made, const qn::Value& i) {
        qn::Call(builtin_bench_kit_add, nullptr, nullptr, made, i, 5e6);
    });
}
BENCHMARK(BM_KitLoopBuiltinOnlyAdding)->Unit(benchmark::kMillisecond);

// The peers' loops, the function held in a local as the abs loop holds it.
std::string LuaBuiltinLoop(const char* local, const char* term) {
    return std::string("local n = ...\nlocal ") + local + "\nlocal s = 0.0\nfor i = 0.0, n - 1 do s = s + " + term +
           " end\nreturn s\n";
}
const std::string LUA_SQRT_LOOP = LuaBuiltinLoop("sqrt = math.sqrt", "sqrt(i)");
const std::string LUA_MAX_LOOP = LuaBuiltinLoop("max = math.max", "max(i - 5e6, 5e6 - i)");
const std::string LUA_MIN_LOOP = LuaBuiltinLoop("min = math.min", "min(i, 5e6)");
const std::string LUA_STRING_LOOP = LuaBuiltinLoop("len, text = string.len, \"delivery\"", "len(text)");

void BM_LuaJitInterpreterLoopSqrt(benchmark::State& state) {
    lua_peer::RunLoop(state, lua_peer::Engine::LuaJitInterpreter, LUA_SQRT_LOOP.c_str(), LOOP_COUNT, SqrtLoopSum());
}
BENCHMARK(BM_LuaJitInterpreterLoopSqrt)->Unit(benchmark::kMillisecond);
void BM_LuaJitInterpreterLoopMax(benchmark::State& state) {
    lua_peer::RunLoop(state, lua_peer::Engine::LuaJitInterpreter, LUA_MAX_LOOP.c_str(), LOOP_COUNT, ABS_LOOP_SUM);
}
BENCHMARK(BM_LuaJitInterpreterLoopMax)->Unit(benchmark::kMillisecond);
void BM_LuaJitInterpreterLoopMin(benchmark::State& state) {
    lua_peer::RunLoop(state, lua_peer::Engine::LuaJitInterpreter, LUA_MIN_LOOP.c_str(), LOOP_COUNT, MIN_LOOP_SUM);
}
BENCHMARK(BM_LuaJitInterpreterLoopMin)->Unit(benchmark::kMillisecond);
void BM_LuaJitInterpreterLoopStringLength(benchmark::State& state) {
    lua_peer::RunLoop(state, lua_peer::Engine::LuaJitInterpreter, LUA_STRING_LOOP.c_str(), LOOP_COUNT,
                      STRING_LOOP_SUM);
}
BENCHMARK(BM_LuaJitInterpreterLoopStringLength)->Unit(benchmark::kMillisecond);

__attribute__((noinline)) void FrameWithLine(ZKObjectBase* self, int32_t line) {
    qn::Frame frame("qnl_Script_kitBenchFrame", self);
    frame.Line(line);
    benchmark::DoNotOptimize(StackTrace_Head());
}

void BM_KitFrameGuard(benchmark::State& state) {
    AllocationCount allocations;
    allocations.Start();
    int32_t line = 0;
    for (auto _ : state) FrameWithLine(reinterpret_cast<ZKObjectBase*>(&line), ++line);
    allocations.Report(state);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KitFrameGuard);

}  // namespace
