// Memory in use, the usage report and the fatal path of a failed allocation.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>

#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/memory/MemoryManager_Internal.h"
#include "runner/runtime/values/RValue_Pool.h"

#if defined(QN_ADDRESS_SANITIZER) || defined(__SANITIZE_THREAD__)
// From the sanitizer run-time; GCC ships no header for it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace MemoryManagerInternal {

namespace {

constinit std::atomic<MemoryFatalHandler> g_fatalHandler{nullptr};

// Bytes in use on the process heap: glibc's own count, or the sanitizer's when it owns the heap
// (its allocator leaves glibc's figures at zero).
uint64_t HeapBytesInUse() {
#if defined(QN_ADDRESS_SANITIZER) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

void PrintTotals(const Usage& usage) {
    MainConsole->Printf("Total memory used = %lld(0x%08llx) bytes %.2fMB\n", static_cast<long long>(usage.used),
                        static_cast<unsigned long long>(usage.used), usage.used / 1024.0 / 1024.0);
    MainConsole->Printf("Peak memory used = %lld(0x%08llx) bytes %.2fMB\n", static_cast<long long>(usage.peak),
                        static_cast<unsigned long long>(usage.peak), usage.peak / 1024.0 / 1024.0);
}

}  // namespace

Usage MeasureLocked() {
    uint64_t free = MemoryManager_StackBlockPool().FreeBytes() + PoolFreeBytesLocked();
    free += RValuePool_FreeBytes();  // the member-value pool of collected objects
    uint64_t heap = HeapBytesInUse();
    return Usage{heap > free ? heap - free : 0, free, Totals_PeakLocked()};
}

void ReportAllocationFailure(uint64_t size) {
    MemoryFatalHandler handler = g_fatalHandler.load(std::memory_order_acquire);
    if (handler == nullptr) return;
    // The handler itself may allocate; failing again inside it must not recurse for ever.
    static thread_local bool s_reporting = false;
    if (s_reporting) {
        std::fputs("Memory allocation failed while reporting a failed allocation\n", stderr);
        std::_Exit(EXIT_FAILURE);
    }
    s_reporting = true;
    Usage usage;
    {
        LockGuard guard;
        usage = MeasureLocked();
    }
    PrintTotals(usage);
    char text[1024];
    std::snprintf(text, sizeof text, "Memory allocation failed: Attempting to allocate %llu bytes\n",
                  static_cast<unsigned long long>(size));
    handler(text);
    s_reporting = false;
}

}  // namespace MemoryManagerInternal

using namespace MemoryManagerInternal;

uint64_t MemoryManager_CurrentBytes() {
    LockGuard guard;
    return Totals_CurrentLocked();
}

uint64_t MemoryManager_PeakBytes() {
    LockGuard guard;
    return Totals_PeakLocked();
}

void Debug_GetMemoryUsage(uint64_t* used, uint64_t* free, uint64_t* peak) {
    Usage usage;
    {
        LockGuard guard;
        usage = MeasureLocked();
    }
    if (used != nullptr) *used = usage.used;
    if (free != nullptr) *free = usage.free;
    if (peak != nullptr) *peak = usage.peak;
}

void MemoryManager_ReportUsage(MemoryReportCallback callback, void* data, bool quiet) {
    Usage usage;
    {
        LockGuard guard;
        usage = MeasureLocked();
    }
    if (callback != nullptr) callback(data, "totalUsed", static_cast<int64_t>(usage.used));
    if (!quiet) PrintTotals(usage);
}

void MemoryManager_SetFatalHandler(MemoryFatalHandler handler) {
    g_fatalHandler.store(handler, std::memory_order_release);
}

void MemoryManager_FatalReport(const char* message) {
    try {
        Error_Report("%s", message);
    } catch (...) {
        // Inside a script try block the reporter throws; the process ends all the same.
        std::fputs(message, stdout);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}
