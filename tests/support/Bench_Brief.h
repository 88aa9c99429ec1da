// The smoke runs of the benchmarks (QN_BENCH_BRIEF set by their tests) only prove that each one
// still builds and runs, so their figures mean nothing: --benchmark_min_time=0 shortens what the
// library times by itself, and a benchmark that fixes its own time, count or frames asks here.
#pragma once

#include <cstdint>
#include <cstdlib>

inline bool BenchBrief() {
    const char* value = std::getenv("QN_BENCH_BRIEF");
    return value != nullptr && value[0] != '\0' && value[0] != '0';
}
// The library refuses a minimum time of 0 and a count of 0.
inline double BenchMinTime(double seconds) { return BenchBrief() ? 1e-6 : seconds; }
inline int64_t BenchIterations(int64_t count) { return BenchBrief() ? 1 : count; }
