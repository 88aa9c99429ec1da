// The standard allocation functions over the manager, for C libraries that take hooks, and the
// allocation-context labels that callers still pass.
#include <cstring>

#include "runner/runtime/memory/MemoryManager.h"

void* MemoryManager_Calloc(size_t count, size_t size) {
    size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes)) return nullptr;
    return MemoryManager_Alloc(bytes, __FILE__, __LINE__, true);
}

void* MemoryManager_Malloc(size_t size) { return MemoryManager_Alloc(size, __FILE__, __LINE__, false); }

void* MemoryManager_Realloc(void* p, size_t size) { return MemoryManager_ReAlloc(p, size, __FILE__, __LINE__); }

void MemoryManager_FreeHook(void* p) { MemoryManager_Free(p); }

char* MemoryManager_StrDup(const char* text) {
    if (text == nullptr) return nullptr;
    size_t bytes = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(MemoryManager_Alloc(bytes, __FILE__, __LINE__, false));
    if (copy != nullptr) std::memcpy(copy, text, bytes);
    return copy;
}

void MemoryManager_PushContext(const char*) {}
void MemoryManager_PopContext() {}
void MemoryManager_PrintStats(const char*) {}
