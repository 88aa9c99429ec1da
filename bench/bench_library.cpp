// Math and random built-ins as compiled game code calls them: by index through the kit's link
// entries, each result used, beside the plain C++ loop doing the same work.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "runner/library/math/Function_Math.h"
#include "runner/library/math/Random.h"
#include "runner/runtime/code/Function_Intrinsic.h"
#include "runner/runtime/kit/Script_Kit.h"

namespace {

QN_BUILTIN(sqrt);
QN_BUILTIN(abs);
QN_BUILTIN(random);

// Registers the library's rows and links the kit, for the extent of a benchmark.
class Linked {
public:
    Linked() {
        Intrinsic_RegisterBuiltins();
        Math_RegisterBuiltins();
        Kit_LinkAll(nullptr, 0);
        Random_SetSeed(1);
    }
    ~Linked() {
        Kit_UnlinkAll();
        Function_FreeTable();
    }
};

// sum += sqrt(x); x += 1 in script code.
void BM_KitSqrt(benchmark::State& state) {
    Linked linked;
    qn::Value x(1.0);
    qn::Value root;
    double sum = 0;
    for (auto _ : state) {
        qn::Call(builtin_sqrt, nullptr, nullptr, root, x);
        sum += root.Get().val;
        x.Ptr()->val += 1;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KitSqrt);

void BM_PlainSqrt(benchmark::State& state) {
    double x = 1.0;
    double sum = 0;
    for (auto _ : state) {
        double root = std::sqrt(x);
        benchmark::DoNotOptimize(root);
        sum += root;
        x += 1;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainSqrt);

// sum += abs(x); x -= 1.
void BM_KitAbs(benchmark::State& state) {
    Linked linked;
    qn::Value x(0.5);
    qn::Value magnitude;
    double sum = 0;
    for (auto _ : state) {
        qn::Call(builtin_abs, nullptr, nullptr, magnitude, x);
        sum += magnitude.Get().val;
        x.Ptr()->val -= 1;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KitAbs);

// sum += random(10).
void BM_KitRandom(benchmark::State& state) {
    Linked linked;
    qn::Value draw;
    double sum = 0;
    for (auto _ : state) {
        qn::Call(builtin_random, nullptr, nullptr, draw, 10.0);
        sum += draw.Get().val;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KitRandom);

// The direct entry compiled code may call instead of the table.
void BM_DirectMathRandom(benchmark::State& state) {
    Random_SetSeed(1);
    double sum = 0;
    for (auto _ : state) sum += Math_Random(10.0);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectMathRandom);

// The standard library's uniform draw over a 32-bit Mersenne Twister.
void BM_PlainStdRandom(benchmark::State& state) {
    std::mt19937 engine(1);
    std::uniform_real_distribution<double> uniform(0.0, 10.0);
    double sum = 0;
    for (auto _ : state) sum += uniform(engine);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainStdRandom);

}  // namespace
