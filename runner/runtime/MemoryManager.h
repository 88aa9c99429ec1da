// The runner's memory manager: every allocation of the runner goes through here.
#pragma once

#include <cstddef>
#include <cstdint>

void* MemoryManager_Alloc(uint64_t size, const char* file, int line, bool clear);
void MemoryManager_Free(void* p);
void* MemoryManager_ReAlloc(void* p, uint64_t size, const char* file, int line);

// The string lock: string reference-count releases happen under it.
void MemoryManager_Lock();
void MemoryManager_Unlock();

#define QN_ALLOC(size) MemoryManager_Alloc((size), __FILE__, __LINE__, false)
#define QN_CALLOC(size) MemoryManager_Alloc((size), __FILE__, __LINE__, true)
#define QN_REALLOC(p, size) MemoryManager_ReAlloc((p), (size), __FILE__, __LINE__)
#define QN_FREE(p) MemoryManager_Free(p)
