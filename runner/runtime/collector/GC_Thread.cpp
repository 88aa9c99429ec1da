// The release thread ("GC Thread"): frees swept objects off the main thread.
//
// Hand-over is by two counters under one lock: the main thread fills the thread list, sets the
// handed count and raises the request counter; the thread releases the handed objects and raises
// the done counter. The main thread touches the thread list, the deferred context and the
// thread's free lists only while done equals requested. The thread never changes string or array
// counts (script code changes them without locks): it leaves those releases, and the deletion of
// arrays, in its deferred context for GC_ProcessDeferred on the main thread.
//
// The thread sleeps on a condition variable between batches instead of polling, so a forced step
// that waits for it is not held up by a sleep.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <mutex>

#include "runner/runtime/collector/GC_Internal.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/support/Support_Thread.h"

namespace {

struct FreeChain {
    ZKObjectBase* head = nullptr;
    ZKObjectBase* tail = nullptr;
};

struct ReleaseThread {
    Thread record;
    std::mutex lock;
    std::condition_variable wake;  // the thread waits here for a batch or the stop request
    std::condition_variable idle;  // the main thread waits here for the batch to be done
    bool running = false;
    bool stopRequested = false;
    bool threadedSetting = true;
    int32_t requested = 0;
    int32_t done = 0;
    int32_t handed = 0;
    ZKObjectBase** list = nullptr;  // doubles from 1
    int32_t count = 0;
    int32_t capacity = 0;
    GCDeferredContext context;
    FreeChain freeLists[OBJECT_KIND_COUNT];
    int64_t releaseTime = 0;  // microseconds the last batch took
};

ReleaseThread g_thread;

// A released record of a recycled kind waits on the thread's own list of its kind.
void KeepForReuse(ZKObjectBase* object, int32_t kind) {
    FreeChain& chain = g_thread.freeLists[kind];
    object->m_next = nullptr;
    if (chain.tail != nullptr)
        chain.tail->m_next = object;
    else
        chain.head = object;
    chain.tail = object;
}

constexpr int32_t RELEASE_AHEAD = 8;

void ReleaseBatch(int32_t count) {
    const auto start = std::chrono::steady_clock::now();
    ZKObjectBase* const* list = g_thread.list;
    for (int32_t i = 0; i < count; ++i) {
        if (i + 2 * RELEASE_AHEAD < count) {
            __builtin_prefetch(list[i + 2 * RELEASE_AHEAD], 1);
            __builtin_prefetch(reinterpret_cast<char*>(list[i + 2 * RELEASE_AHEAD]) + 64, 1);
        }
        if (i + RELEASE_AHEAD < count && list[i + RELEASE_AHEAD]->m_members != nullptr) {
            __builtin_prefetch(list[i + RELEASE_AHEAD]->m_members, 1);
            __builtin_prefetch(list[i + RELEASE_AHEAD]->BlockValues(), 1);
        }
        if (i + RELEASE_AHEAD / 2 < count && list[i + RELEASE_AHEAD / 2]->m_members != nullptr)
            __builtin_prefetch(list[i + RELEASE_AHEAD / 2]->m_members->Slots(), 1);
        ZKObjectBase* object = list[i];
        // Read first: the release deletes every object it does not keep for reuse.
        const int32_t kind = object->ObjectKind();
        if (object->ReleaseOnThread(&g_thread.context) && kind >= 0 && kind < OBJECT_KIND_COUNT)
            KeepForReuse(object, kind);
    }
    g_thread.releaseTime =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
}

int ReleaseThreadMain(Thread*) {
    std::unique_lock<std::mutex> guard(g_thread.lock);
    for (;;) {
        g_thread.wake.wait(guard, [] { return g_thread.stopRequested || g_thread.done < g_thread.requested; });
        if (g_thread.done < g_thread.requested) {
            const int32_t count = g_thread.handed;
            guard.unlock();
            ReleaseBatch(count);
            guard.lock();
            g_thread.done = g_thread.requested;
            g_thread.idle.notify_all();
            continue;
        }
        return 0;
    }
}

}  // namespace

bool GCThread_IsRunning() { return g_thread.running; }

bool GCThread_Busy() {
    std::lock_guard<std::mutex> guard(g_thread.lock);
    return g_thread.done < g_thread.requested;
}

void GCThread_WaitIdle() {
    std::unique_lock<std::mutex> guard(g_thread.lock);
    g_thread.idle.wait(guard, [] { return g_thread.done >= g_thread.requested; });
}

void GCThread_AppendMany(ZKObjectBase* const* objects, int32_t count) {
    if (count <= 0) return;
    if (g_thread.count + count > g_thread.capacity) {
        int32_t capacity = g_thread.capacity == 0 ? 1 : g_thread.capacity;
        while (capacity < g_thread.count + count) capacity *= 2;
        g_thread.capacity = capacity;
        g_thread.list = static_cast<ZKObjectBase**>(
            QN_REALLOC(g_thread.list, uint64_t(g_thread.capacity) * sizeof(ZKObjectBase*)));
    }
    std::memcpy(g_thread.list + g_thread.count, objects, size_t(count) * sizeof(ZKObjectBase*));
    g_thread.count += count;
}

void GCThread_HandOver() {
    if (g_thread.count == 0) {
        g_thread.releaseTime = 0;
        return;
    }
    {
        std::lock_guard<std::mutex> guard(g_thread.lock);
        g_thread.handed = g_thread.count;
        ++g_thread.requested;
    }
    g_thread.wake.notify_one();
}

void GC_WaitForRelease() { GCThread_WaitIdle(); }

void GC_ProcessDeferred() {
    GCThread_WaitIdle();
    for (int32_t kind = 0; kind < OBJECT_KIND_COUNT; ++kind) {
        FreeChain& chain = g_thread.freeLists[kind];
        if (chain.head == nullptr) continue;
        ObjectFreeList_Splice(kind, chain.head, chain.tail);
        chain = FreeChain();
    }
    GCDeferred_Process(&g_thread.context);
    g_thread.count = 0;
    g_thread.handed = 0;
}

namespace {
// Ends the thread after the batch it may be releasing, without touching what it hands back.
void JoinReleaseThread() {
    {
        std::lock_guard<std::mutex> guard(g_thread.lock);
        g_thread.stopRequested = true;
    }
    g_thread.wake.notify_one();
    Thread_Join(&g_thread.record);
    g_thread.running = false;
    g_thread.stopRequested = false;
}

// Exit destroys g_thread's lock and condition variables while the thread may still wait on them,
// which hangs the process in exit. Registered once the thread first starts, so it runs before
// g_thread's destructor on every path through exit; the objects the thread handed back are left
// to the process's end, since the main thread may be anywhere when exit is called.
void StopThreadAtExit() {
    if (g_thread.running) JoinReleaseThread();
}
}  // namespace

bool GC_StartThread() {
    if (g_thread.running) return true;
    if (!GC_IsOn()) return false;
    static const bool s_stopsAtExit = std::atexit(StopThreadAtExit) == 0;
    (void)s_stopsAtExit;
    g_thread.stopRequested = false;
    g_thread.running = Thread_Start(&g_thread.record, ReleaseThreadMain, nullptr, "GC Thread", THREAD_PRIO_NORMAL);
    return g_thread.running;
}

void GC_StopThread() {
    if (!g_thread.running) return;
    GC_ProcessDeferred();
    JoinReleaseThread();
}

void GC_SetThreadedRelease(bool on) { g_thread.threadedSetting = on; }
bool GC_ThreadedRelease() { return g_thread.threadedSetting; }

void GCThread_ResetForTest() {
    GC_StopThread();
    GC_ProcessDeferred();
    QN_FREE(g_thread.list);
    g_thread.list = nullptr;
    g_thread.count = g_thread.capacity = 0;
    GCDeferred_Free(&g_thread.context);
    g_thread.requested = g_thread.done = 0;
    g_thread.threadedSetting = true;
    g_thread.releaseTime = 0;
}
