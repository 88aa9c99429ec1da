// The program's global new and delete. With QN_MEMORY_MANAGER every form, sized, array, aligned
// and nothrow, goes through the manager; the sanitizer build keeps the library's own so that the
// sanitizer sees every object.
#include <new>

#include "runner/runtime/memory/MemoryManager.h"

// Referred to by the manager so that this file is linked wherever the manager is.
extern const int MemoryManager_GlobalOperatorsLinked;
const int MemoryManager_GlobalOperatorsLinked = 1;

// Clears, as the runner's allocation operator is defined to. No code of ours may rely on it: the
// sanitizer build's operator does not clear, and the tests pass there.
void* MemoryManager_New(size_t size) { return MemoryManager_Alloc(size ? size : 1, __FILE__, __LINE__, true); }
void MemoryManager_Delete(void* p) { MemoryManager_Free(p); }
void MemoryManager_DeleteSized(void* p, size_t) { MemoryManager_Free(p); }

#if defined(QN_MEMORY_MANAGER)

namespace {

void* NewAligned(size_t size, std::align_val_t alignment) noexcept {
    return MemoryManager_AllocAligned(size ? size : 1, static_cast<uint64_t>(alignment), __FILE__, __LINE__, true);
}

void* OrThrow(void* p) {
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(size_t size) { return OrThrow(MemoryManager_New(size)); }
void* operator new[](size_t size) { return OrThrow(MemoryManager_New(size)); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return MemoryManager_New(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return MemoryManager_New(size); }
void* operator new(size_t size, std::align_val_t alignment) { return OrThrow(NewAligned(size, alignment)); }
void* operator new[](size_t size, std::align_val_t alignment) { return OrThrow(NewAligned(size, alignment)); }
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return NewAligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return NewAligned(size, alignment);
}

void operator delete(void* p) noexcept { MemoryManager_Delete(p); }
void operator delete[](void* p) noexcept { MemoryManager_Delete(p); }
void operator delete(void* p, size_t size) noexcept { MemoryManager_DeleteSized(p, size); }
void operator delete[](void* p, size_t size) noexcept { MemoryManager_DeleteSized(p, size); }
void operator delete(void* p, const std::nothrow_t&) noexcept { MemoryManager_Delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { MemoryManager_Delete(p); }
void operator delete(void* p, std::align_val_t) noexcept { MemoryManager_Delete(p); }
void operator delete[](void* p, std::align_val_t) noexcept { MemoryManager_Delete(p); }
void operator delete(void* p, size_t size, std::align_val_t) noexcept { MemoryManager_DeleteSized(p, size); }
void operator delete[](void* p, size_t size, std::align_val_t) noexcept { MemoryManager_DeleteSized(p, size); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { MemoryManager_Delete(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { MemoryManager_Delete(p); }

#endif
