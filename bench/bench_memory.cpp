// Allocation and release through the memory manager against the C library's malloc and free, on
// the same size mix in the same run: small blocks (8 to 512 bytes, the pools) and large ones (600
// bytes to 64 KiB, the header blocks, each listed and unlisted by the manager).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "runner/runtime/memory/MemoryManager.h"

namespace {

constexpr size_t SIZE_COUNT = 1024;
constexpr size_t BATCH = 256;

std::vector<size_t> SizeMix(size_t smallest, size_t largest) {
    std::mt19937 random(12345);
    std::uniform_int_distribution<size_t> pick(smallest, largest);
    std::vector<size_t> out(SIZE_COUNT);
    for (size_t& size : out) size = pick(random);
    return out;
}

const std::vector<size_t>& Sizes() {
    static const std::vector<size_t> sizes = SizeMix(8, 512);
    return sizes;
}

const std::vector<size_t>& LargeSizes() {
    static const std::vector<size_t> sizes = SizeMix(600, 65536);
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
template <typename Heap, const std::vector<size_t>& (*Mix)() = Sizes>
void BM_AllocFreeBatch(benchmark::State& state) {
    MemoryManager_EnablePools();
    const std::vector<size_t>& sizes = Mix();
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
BENCHMARK_TEMPLATE(BM_AllocFreeBatch, ManagerHeap, LargeSizes)->Name("BM_AllocFreeBatchLarge<ManagerHeap>");
BENCHMARK_TEMPLATE(BM_AllocFreeBatch, SystemHeap, LargeSizes)->Name("BM_AllocFreeBatchLarge<SystemHeap>");
