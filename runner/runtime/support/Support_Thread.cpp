/*
 * Runs pthreads through a caller-owned record, sleeps, and wraps pthread keys as integer slots
 * with -1 for none. Thread_Start fills the record, ThreadEntry reads it on the new thread, runs
 * the routine and clears the running flag, and Thread_Join frees the record for another start. The
 * record must therefore outlive the thread.
 */
#include "runner/runtime/support/Support_Thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

int32_t g_runnerTlsSlot = -1;

// Nice levels relative to the thread's start value: below normal a little lower, time critical
// well above (which needs privileges; without them the thread keeps the default).
void ApplyPriority(int32_t priority) {
    // A higher nice value means a lower priority: from 0, below normal ends at 2 and time critical
    // at -10.
    int step;
    switch (priority) {
        case THREAD_PRIO_BELOW_NORMAL: step = 2; break;
        case THREAD_PRIO_TIME_CRITICAL: step = -10; break;
        default: return;
    }
    const id_t self = id_t(gettid());  // Linux keeps nice values per thread
    // A nice value of -1 is valid, so only errno tells it from a failure.
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, self);
    if (errno != 0) return;
    setpriority(PRIO_PROCESS, self, current + step);
}

void* ThreadEntry(void* arg) {
    Thread* record = static_cast<Thread*>(arg);
    if (g_runnerTlsSlot >= 0) Tls_SetValue(g_runnerTlsSlot, nullptr);
    if (record->m_name[0]) pthread_setname_np(pthread_self(), record->m_name);
    ApplyPriority(record->m_priority);
    const int result = record->m_pRoutine(record);
    // Release order lets a thread that reads this 0 with acquire also see what the routine wrote.
    record->m_bRunning.store(0, std::memory_order_release);
    return reinterpret_cast<void*>(intptr_t(result));
}

}  // namespace

bool Thread_Start(Thread* record, ThreadRoutine routine, void* userData, const char* name, int32_t priority) {
    // A finished thread stays joinable until Thread_Join, so restarting its record before that is
    // refused with EBUSY.
    if (record->m_bJoinable || !routine) {
        record->m_lastError = record->m_bJoinable ? EBUSY : EINVAL;
        return false;
    }
    record->m_pRoutine = routine;
    record->m_pUserData = userData;
    record->m_priority = priority;
    record->m_lastError = 0;
    std::strncpy(record->m_name, name ? name : "", sizeof record->m_name - 1);
    record->m_name[sizeof record->m_name - 1] = '\0';
    // Set before the thread exists: a short routine could otherwise store its 0 first and have it
    // overwritten by this 1.
    record->m_bRunning.store(1, std::memory_order_relaxed);
    const int rc = pthread_create(&record->m_hThread, nullptr, &ThreadEntry, record);
    if (rc != 0) {
        record->m_lastError = rc;
        record->m_bRunning.store(0, std::memory_order_relaxed);
        return false;
    }
    record->m_bJoinable = true;
    return true;
}

void Thread_Join(Thread* record) {
    if (!record->m_bJoinable) return;
    pthread_join(record->m_hThread, nullptr);
    record->m_bJoinable = false;
}

void Thread_Sleep(uint32_t milliseconds) {
    timespec left = {time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    // An interrupted sleep writes the remaining time back into left, so the next round waits only
    // for the rest.
    while (nanosleep(&left, &left) == -1 && errno == EINTR) {
    }
}

int32_t Tls_Alloc() {
    pthread_key_t key;
    if (pthread_key_create(&key, nullptr) != 0) return -1;
    return int32_t(key);
}

bool Tls_SetValue(int32_t index, void* value) {
    return index >= 0 && pthread_setspecific(pthread_key_t(index), value) == 0;
}

void* Tls_GetValue(int32_t index) { return index >= 0 ? pthread_getspecific(pthread_key_t(index)) : nullptr; }

void Tls_Free(int32_t index) {
    if (index >= 0) pthread_key_delete(pthread_key_t(index));
}

int32_t Tls_InitRunnerSlot() {
    // Later calls return the same slot; after a failed allocation the slot is still -1, so the
    // next call tries again.
    if (g_runnerTlsSlot < 0) g_runnerTlsSlot = Tls_Alloc();
    return g_runnerTlsSlot;
}

int32_t Tls_RunnerSlot() { return g_runnerTlsSlot; }
