#include <benchmark/benchmark.h>

#include "runner/runtime/values/RValue.h"

static void BM_MakeReal(benchmark::State& state) {
    double d = 0;
    for (auto _ : state) {
        RValue v = RValue_MakeReal(d);
        benchmark::DoNotOptimize(v);
        d += 1;
    }
}
BENCHMARK(BM_MakeReal);
