// Small-block allocation and release through the memory manager against the C library's malloc
// and free, on the same size mix (8 to 512 bytes) in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "runner/runtime/MemoryManager.h"

namespace {

constexpr size_t SIZE_COUNT = 1024;
constexpr size_t BATCH = 256;

const std::vector<size_t>& Sizes() {
    static const std::vector<size_t> sizes = [] {
        std::mt19937 random(12345);
        std::uniform_int_distribution<size_t> pick(8, 512);
        std::vector<size_t> out(SIZE_COUNT);
        for (size_t& size : out) size = pick(random);
        return out;
    }();
    return sizes;
}

struct ManagerHeap {
    static void* Alloc(size_t size) { return MemoryManager_Alloc(size, __FILE__, __LINE__, false); }
    static void Free(void* p) { MemoryManager_Free(p); }
};

struct SystemHeap {
    static void* Alloc(size_t size) { return std::malloc(size); }
    static void Free(void* p) { std::free(p); }
};

// One block allocated and released at once, sizes cycling through the mix.
template <typename Heap>
void BM_AllocFreePair(benchmark::State& state) {
    MemoryManager_EnablePools();
    const std::vector<size_t>& sizes = Sizes();
    size_t next = 0;
    for (auto _ : state) {
        void* p = Heap::Alloc(sizes[next]);
        benchmark::DoNotOptimize(p);
        Heap::Free(p);
        next = (next + 1) % SIZE_COUNT;
    }
    state.SetItemsProcessed(state.iterations());
}

// A batch of blocks alive together, released in a shuffled order.
template <typename Heap>
void BM_AllocFreeBatch(benchmark::State& state) {
    MemoryManager_EnablePools();
    const std::vector<size_t>& sizes = Sizes();
    std::vector<void*> blocks(BATCH);
    std::vector<size_t> order(BATCH);
    for (size_t i = 0; i < BATCH; ++i) order[i] = (i * 97) % BATCH;
    size_t next = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < BATCH; ++i) {
            blocks[i] = Heap::Alloc(sizes[next]);
            next = (next + 1) % SIZE_COUNT;
        }
        benchmark::DoNotOptimize(blocks.data());
        for (size_t i : order) Heap::Free(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}

}  // namespace

BENCHMARK_TEMPLATE(BM_AllocFreePair, ManagerHeap);
BENCHMARK_TEMPLATE(BM_AllocFreePair, SystemHeap);
BENCHMARK_TEMPLATE(BM_AllocFreeBatch, ManagerHeap);
BENCHMARK_TEMPLATE(BM_AllocFreeBatch, SystemHeap);
BENCHMARK_TEMPLATE(BM_AllocFreeBatch, ManagerHeap)->Threads(4);
BENCHMARK_TEMPLATE(BM_AllocFreeBatch, SystemHeap)->Threads(4);
