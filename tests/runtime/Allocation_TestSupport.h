// Counts what the memory manager takes from the system while an AllocationPeak lives: every
// header block passes the system allocator hook, so QN_ALLOC blocks are counted in every build,
// and with the memory manager routing new and delete (the release preset) every container's block
// above the pool sizes too. Peak() is the most bytes held at once beyond what was held when
// counting began; memory a C library takes with malloc is not seen.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "runner/runtime/memory/MemoryManager.h"

class AllocationPeak {
public:
#if defined(QN_MEMORY_MANAGER)
    static constexpr bool kCountsContainers = true;
#else
    static constexpr bool kCountsContainers = false;
#endif

    AllocationPeak() {
        s_current = 0;
        s_peak = 0;
        MemoryManager_SetSystemAllocator(Alloc, Release);
    }
    ~AllocationPeak() { Stop(); }
    AllocationPeak(const AllocationPeak&) = delete;
    AllocationPeak& operator=(const AllocationPeak&) = delete;

    // Stops counting; blocks made meanwhile are released by the system heap as usual.
    void Stop() { MemoryManager_SetSystemAllocator(nullptr, nullptr); }
    int64_t Peak() const { return s_peak.load(); }

private:
    static void* Alloc(size_t size) {
        void* p = std::malloc(size);
        if (p == nullptr) return nullptr;
        const int64_t now = s_current.fetch_add(int64_t(malloc_usable_size(p))) + int64_t(malloc_usable_size(p));
        for (int64_t seen = s_peak.load(); now > seen && !s_peak.compare_exchange_weak(seen, now);) {
        }
        return p;
    }
    // Blocks made before counting began are subtracted too: the count only ever under-states.
    static void Release(void* p) {
        if (p == nullptr) return;
        s_current.fetch_sub(int64_t(malloc_usable_size(p)));
        std::free(p);
    }

    static inline std::atomic<int64_t> s_current{0};
    static inline std::atomic<int64_t> s_peak{0};
};
