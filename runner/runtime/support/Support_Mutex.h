// Named locks: recursive for the thread that holds them, blocking without limit.
//
// The lock record comes from the system heap, not the memory manager, because the memory
// manager's own lock is one of these. The name only documents the lock at its creation.
#pragma once

#include <pthread.h>

struct Mutex {
    pthread_mutex_t* m_pCriticalSection = nullptr;
};

// Makes the lock of `holder` and returns the holder.
Mutex* Mutex_Create(Mutex* holder, const char* name);
// Makes the lock of `holder`.
void Mutex_Init(Mutex* holder, const char* name);
// Releases the lock; a holder without a lock is left alone.
void Mutex_Destroy(Mutex* holder);
// Enters the lock (again, when this thread already holds it); always true.
bool Mutex_Lock(Mutex* holder);
// Leaves the lock once.
void Mutex_Unlock(Mutex* holder);

// Holds a lock for the extent of a scope.
class MutexGuard {
public:
    explicit MutexGuard(Mutex* m) : m_mutex(m) { Mutex_Lock(m_mutex); }
    ~MutexGuard() { Mutex_Unlock(m_mutex); }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

private:
    Mutex* m_mutex;
};
