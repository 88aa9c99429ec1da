// Threads with a start record, thread-local storage and the system sleep.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

struct Thread;
// The thread's work; its result ends the thread.
using ThreadRoutine = int (*)(Thread* record);

enum ThreadPriority : int32_t {
    THREAD_PRIO_BELOW_NORMAL = 0,
    THREAD_PRIO_NORMAL = 1,
    THREAD_PRIO_TIME_CRITICAL = 2,
};

// Filled by Thread_Start; lives at least until Thread_Join returns.
struct Thread {
    pthread_t m_hThread{};
    int32_t m_lastError = 0;               // errno of a failed start
    std::atomic<uint8_t> m_bRunning{0};    // 1 while the routine runs; cleared by the thread itself
    void* m_pUserData = nullptr;
    ThreadRoutine m_pRoutine = nullptr;
    int32_t m_priority = THREAD_PRIO_NORMAL;  // applied by the new thread before its routine
    char m_name[16] = {};                     // likewise; the system keeps 15 bytes of a name
    bool m_bJoinable = false;                 // started and not yet joined
};

// Starts `routine` on a new thread with the record as its argument; the name (cut to 15 bytes)
// shows in the system's thread list. Priorities the system refuses (raising one needs
// privileges) leave the default. False when the thread could not be made: m_lastError tells why.
bool Thread_Start(Thread* record, ThreadRoutine routine, void* userData, const char* name, int32_t priority);

// Waits without limit for the thread to end; nothing for a record that is not running a thread.
void Thread_Join(Thread* record);

// The system sleep, in milliseconds.
void Thread_Sleep(uint32_t milliseconds);

// Thread-local storage over system keys. Tls_Alloc gives -1 when the system has none left.
int32_t Tls_Alloc();
bool Tls_SetValue(int32_t index, void* value);
void* Tls_GetValue(int32_t index);
void Tls_Free(int32_t index);

// The runner's own thread-local slot, made once at start-up; every new thread starts with none
// in it. -1 until made.
int32_t Tls_InitRunnerSlot();
int32_t Tls_RunnerSlot();
