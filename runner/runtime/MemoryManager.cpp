/*
 * Forwards allocations to the C heap, ignoring file and line, and owns the string lock.
 */
#include "runner/runtime/MemoryManager.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {
// Built on first use. Being recursive, it lets its holder lock again, with one unlock owed per
// lock.
std::recursive_mutex& StringLock() {
    static std::recursive_mutex lock;
    return lock;
}
}  // namespace

void* MemoryManager_Alloc(uint64_t size, const char*, int, bool clear) {
    if (size == 0) return nullptr;
    return clear ? std::calloc(1, size) : std::malloc(size);
}

void MemoryManager_Free(void* p) { std::free(p); }

void* MemoryManager_ReAlloc(void* p, uint64_t size, const char*, int) { return std::realloc(p, size); }

void MemoryManager_Lock() { StringLock().lock(); }
void MemoryManager_Unlock() { StringLock().unlock(); }
