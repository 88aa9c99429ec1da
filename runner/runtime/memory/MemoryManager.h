// The runner's memory manager: every allocation of the runner goes through here.
//
// Blocks of up to 512 bytes and of exactly 16384 bytes come from size-class pools once the pools
// are enabled (start-up does that after making the job manager); every other block comes from the
// system heap behind a 32-byte header that carries the size and two guard words. Release tells the
// kinds apart by the map of pool pages first and the guard words second, so both kinds may live
// side by side for the whole run. Allocation and release may come from any thread; each thread
// keeps a few free small blocks of its own, so that most of them take no lock.
#pragma once

#include <cstddef>
#include <cstdint>

// Header block layout: the caller's pointer is the header's address plus 32.
constexpr uint32_t MEMORY_HEADER_SIZE = 32;
constexpr uint32_t MEMORY_GUARD_FRONT = 0xDEADC0DE;  // at pointer - 20
constexpr uint32_t MEMORY_GUARD_BACK = 0xBAADB00B;   // at pointer - 16
// An aligned block that moved from its header block's start carries this at pointer - 8 and the
// distance back to that start, with bit 31 set, at pointer - 4.
constexpr uint32_t MEMORY_ALIGNED_MARKER = 0x1234ABCD;
// The largest size served by the ordinary pools, and the one larger size that has its own pool.
constexpr uint64_t MEMORY_POOL_MAX_SMALL = 512;
constexpr uint64_t MEMORY_POOL_PAGE_SIZE = 16384;

// Size 0 gives null. With clear set the first size bytes are zero. The file and line say who asked
// and are not stored. A failed allocation is fatal once a fatal handler is installed, else null.
void* MemoryManager_Alloc(uint64_t size, const char* file, int line, bool clear);
// Null does nothing. A pointer the manager did not make goes to the system heap's release.
void MemoryManager_Free(void* p);
// Null reallocates like Alloc with clearing; size 0 frees and gives null; a size that fits the
// block (a pool block's class size, a header block's size) and uses more than half of it keeps
// the pointer and the bytes; otherwise the block moves, the part beyond the old size reads zero.
// On failure the old block is kept and null returned. A pointer the manager did not make stops the
// program.
void* MemoryManager_ReAlloc(void* p, uint64_t size, const char* file, int line);
// Reallocates the block *pp holds and stores the result back into *pp; a failed reallocation
// leaves *pp on the old block, which is still valid.
void* MemoryManager_ReAllocPtr(void** pp, uint64_t size, const char* file, int line);
// A block whose address is a multiple of alignment (a power of two up to 2^30; anything else gives
// null). Free releases it whole. Reallocating such a block is refused (the program stops).
void* MemoryManager_AllocAligned(uint64_t size, uint64_t alignment, const char* file, int line, bool clear);
// True for a block that carries this manager's header: a live header block, or an aligned block
// cut from one. Pool blocks carry no header and answer false (MemoryManager_IsPoolBlock tells them).
bool MemoryManager_IsOwnBlock(const void* p);
// True for a block of one of the size-class pools.
bool MemoryManager_IsPoolBlock(const void* p);
// Bytes the block can hold: its pool's block size, or the size a header block was made with; 0 for
// null and for anything else (aligned blocks included).
uint64_t MemoryManager_BlockCapacity(const void* p);

// The program's global allocation and release operators (zero-filled; size 0 gets a 1-byte block
// because operator new must answer a unique pointer).
void* MemoryManager_New(size_t size);
void MemoryManager_Delete(void* p);
void MemoryManager_DeleteSized(void* p, size_t size);

// Allocation hooks with the standard functions' contracts, handed to C libraries that take them.
void* MemoryManager_Calloc(size_t count, size_t size);
void* MemoryManager_Malloc(size_t size);
void* MemoryManager_Realloc(void* p, size_t size);
void MemoryManager_FreeHook(void* p);
char* MemoryManager_StrDup(const char* text);

// Allows the pools from now on. Blocks made before stay header blocks and are released as such.
void MemoryManager_EnablePools();
bool MemoryManager_PoolsEnabled();
// Test hook: stops new pool allocations (existing pool blocks are still released to their pools).
void MemoryManager_DisablePools();
// Bytes held free in the pools: free count x block size of every size-class pool and of the
// interpreter's stack-block pool. The free blocks that threads keep in their own caches count.
uint64_t MemoryManager_PoolBytes();
// Of those, the bytes held in the caches of the live threads (a thread's cache goes back to the
// pools when the thread ends).
uint64_t MemoryManager_CachedBytes();
// Walks every pool's free list; a free block outside its pool's pages stops the program.
void MemoryManager_CheckPools();

// Bytes of live header blocks (pool pages included, pool blocks not) and the largest value seen.
uint64_t MemoryManager_CurrentBytes();
uint64_t MemoryManager_PeakBytes();
// used = bytes in use on the process heap less the free bytes of the pools and of the member-value
// pool; free = those free bytes; peak = the peak total. Any out-pointer may be null.
void Debug_GetMemoryUsage(uint64_t* used, uint64_t* free, uint64_t* peak);
// Measures as above; calls callback(data, "totalUsed", used) when given, and unless quiet prints
// the "Total memory used" and "Peak memory used" lines on the output console.
using MemoryReportCallback = void (*)(void* data, const char* name, int64_t value);
void MemoryManager_ReportUsage(MemoryReportCallback callback, void* data, bool quiet);

// The fatal handler receives the "Memory allocation failed" text after the two total lines are
// printed. Null uninstalls it (failed allocations then answer null).
using MemoryFatalHandler = void (*)(const char* message);
void MemoryManager_SetFatalHandler(MemoryFatalHandler handler);
// The handler start-up installs: reports the text through Error_Report and ends the process with
// exit code 1, since callers of the allocator do not expect null.
void MemoryManager_FatalReport(const char* message);

// Test hook: the system heap behind header blocks and pool pages. Null restores malloc and free.
using MemorySystemAlloc = void* (*)(size_t size);
using MemorySystemRelease = void (*)(void* p);
void MemoryManager_SetSystemAllocator(MemorySystemAlloc alloc, MemorySystemRelease release);

// The memory trace: a file of records that marks what the game did between allocations. Nothing
// opens one unless asked; while none is open the trace calls do nothing. OpenTrace replaces a trace
// already open (closing it) and answers false, with nothing open, when the file cannot be made.
bool MemoryManager_OpenTrace(const char* path);
void MemoryManager_CloseTrace();
bool MemoryManager_TraceOpen();
// Writes the record "EVNT", the text's length as a little-endian 32-bit word and the text, cut to
// its first 511 bytes (the length says how many were written).
void MemoryManager_TraceEvent(const char* text);

// Allocation-context labels: kept for callers, they do nothing here.
void MemoryManager_PushContext(const char* label);
void MemoryManager_PopContext();
void MemoryManager_PrintStats(const char* label);

// A recursive lock distinct from the allocator's own; no caller yet, a published name kept for
// later ones. String counts do not take it: they are atomic.
void MemoryManager_Lock();
void MemoryManager_Unlock();

#define QN_ALLOC(size) MemoryManager_Alloc((size), __FILE__, __LINE__, false)
#define QN_CALLOC(size) MemoryManager_Alloc((size), __FILE__, __LINE__, true)
#define QN_REALLOC(p, size) MemoryManager_ReAlloc((p), (size), __FILE__, __LINE__)
#define QN_FREE(p) MemoryManager_Free(p)
