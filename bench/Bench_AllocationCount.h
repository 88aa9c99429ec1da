// Counts the memory manager's allocations during a benchmark's timed loop, for the
// "allocs_per_iter" counter. While a count lives the pools are off, so every block comes from the
// system heap through the counting hook.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "runner/runtime/memory/MemoryManager.h"

namespace bench_allocations {
inline thread_local bool t_counting = false;
inline std::atomic<int64_t> g_allocations{0};
inline void* CountingAlloc(size_t bytes) {
    if (t_counting) ++g_allocations;
    return std::malloc(bytes);
}
inline void CountingRelease(void* p) { std::free(p); }
}  // namespace bench_allocations

class AllocationCount {
public:
    AllocationCount() : m_poolsWereOn(MemoryManager_PoolsEnabled()) {
        MemoryManager_DisablePools();
        MemoryManager_SetSystemAllocator(bench_allocations::CountingAlloc, bench_allocations::CountingRelease);
        bench_allocations::g_allocations = 0;
    }
    ~AllocationCount() {
        bench_allocations::t_counting = false;
        MemoryManager_SetSystemAllocator(nullptr, nullptr);
        if (m_poolsWereOn) MemoryManager_EnablePools();
    }
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;

    // Counting starts here, after the set-up, just before the timed loop.
    void Start() { bench_allocations::t_counting = true; }
    // Stops counting and sets the counter to the allocations per iteration.
    void Report(benchmark::State& state) {
        bench_allocations::t_counting = false;
        state.counters["allocs_per_iter"] =
            benchmark::Counter(double(bench_allocations::g_allocations), benchmark::Counter::kAvgIterations);
    }

private:
    bool m_poolsWereOn;
};
