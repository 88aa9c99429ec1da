/*
 * Keeps each lock as a heap-allocated recursive pthread mutex behind the holder's pointer, where
 * null means no lock. A failed allocation, initialisation or lock prints a line to stderr and
 * aborts, so callers have no error to handle.
 */
#include "runner/runtime/support/Support_Mutex.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void MutexFatal(const char* call, const char* name, int error) {
    std::fprintf(stderr, "MUTEX: [%s] %s failed: %s\n", name ? name : "?", call, std::strerror(error));
    std::abort();
}

}  // namespace

// The holder's old pointer is overwritten unseen, so an existing lock must be destroyed first.
void Mutex_Init(Mutex* holder, const char* name) {
    auto* section = static_cast<pthread_mutex_t*>(std::malloc(sizeof(pthread_mutex_t)));
    if (!section) MutexFatal("malloc", name, ENOMEM);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    const int rc = pthread_mutex_init(section, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) MutexFatal("pthread_mutex_init", name, rc);
    holder->m_pCriticalSection = section;
}

Mutex* Mutex_Create(Mutex* holder, const char* name) {
    Mutex_Init(holder, name);
    return holder;
}

// No thread may hold or wait for the lock here, since its memory is freed.
void Mutex_Destroy(Mutex* holder) {
    if (!holder->m_pCriticalSection) return;
    pthread_mutex_destroy(holder->m_pCriticalSection);
    std::free(holder->m_pCriticalSection);
    // With null a second destroy or a late unlock does nothing, while a late lock aborts.
    holder->m_pCriticalSection = nullptr;
}

bool Mutex_Lock(Mutex* holder) {
    if (!holder->m_pCriticalSection) MutexFatal("Mutex_Lock", "never created", EINVAL);
    const int rc = pthread_mutex_lock(holder->m_pCriticalSection);
    if (rc != 0) MutexFatal("pthread_mutex_lock", nullptr, rc);
    return true;
}

void Mutex_Unlock(Mutex* holder) {
    if (holder->m_pCriticalSection) pthread_mutex_unlock(holder->m_pCriticalSection);
}
