/*
 * Exercises thread start and join, thread-local slots and the re-entrant mutex with real threads.
 * A thread body finds its test's data through the user data of its record and writes there what it
 * observed. The test reads those plain fields only after Thread_Join, which orders the writes
 * before the reads and keeps the stack objects alive long enough.
 */
#include "runner/runtime/support/Support_Thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "runner/runtime/support/Support_Mutex.h"

namespace {

struct Seen {
    Thread* record = nullptr;
    void* userData = nullptr;
    uint8_t running = 0;
    // Starts as a non-null marker, so a null found after the run proves that the thread stored
    // what it read from the slot.
    void* runnerSlot = reinterpret_cast<void*>(1);
    char name[32] = {};
    int nice = 0;
};

// Runs on the new thread, and needs user data that points to a Seen which outlives the join.
int Observe(Thread* record) {
    Seen* seen = static_cast<Seen*>(record->m_pUserData);
    seen->record = record;
    seen->userData = record->m_pUserData;
    seen->running = record->m_bRunning.load();
    seen->runnerSlot = Tls_GetValue(Tls_RunnerSlot());
    pthread_getname_np(pthread_self(), seen->name, sizeof seen->name);
    errno = 0;
    // Linux keeps the nice value per thread, so the thread's own id is asked for, not the
    // process's.
    seen->nice = getpriority(PRIO_PROCESS, id_t(gettid()));
    return 0;
}

TEST(SupportThread, RunsTheRoutineWithItsRecord) {
    const int32_t slot = Tls_InitRunnerSlot();
    ASSERT_GE(slot, 0);
    EXPECT_EQ(Tls_InitRunnerSlot(), slot);  // made once
    int here;
    // With a non-null value here, the null seen by the new thread shows that slots are separate
    // and not merely unset.
    ASSERT_TRUE(Tls_SetValue(slot, &here));

    Seen seen;
    Thread record;
    ASSERT_TRUE(Thread_Start(&record, &Observe, &seen, "Job Worker Thread", THREAD_PRIO_NORMAL));
    Thread_Join(&record);
    EXPECT_EQ(record.m_bRunning.load(), 0);
    EXPECT_EQ(seen.record, &record);
    EXPECT_EQ(seen.userData, &seen);
    EXPECT_EQ(seen.running, 1);
    EXPECT_EQ(seen.runnerSlot, nullptr);  // the new thread starts with none in the runner's slot
    EXPECT_STREQ(seen.name, "Job Worker Thre");  // cut to 15 bytes
    EXPECT_EQ(Tls_GetValue(slot), &here);        // this thread's value is untouched
    Tls_SetValue(slot, nullptr);

    Thread_Join(&record);  // already joined: nothing
}

TEST(SupportThread, EveryPriorityStarts) {
    errno = 0;
    const int baseNice = getpriority(PRIO_PROCESS, id_t(gettid()));
    for (int32_t priority : {0, 1, 2, 7, -1}) {
        Seen seen;
        Thread record;
        ASSERT_TRUE(Thread_Start(&record, &Observe, &seen, "prio", priority)) << priority;
        Thread_Join(&record);
        EXPECT_EQ(seen.running, 1) << priority;
        // Nice values end at 19 on Linux, so the rise is checked only where the starting value
        // leaves room for it.
        if (priority == THREAD_PRIO_BELOW_NORMAL && baseNice < 18) {
            EXPECT_GT(seen.nice, baseNice);
        } else if (priority == THREAD_PRIO_NORMAL) {
            EXPECT_EQ(seen.nice, baseNice);
        }
    }
}

TEST(SupportThread, RefusesBadStarts) {
    Thread record;
    EXPECT_FALSE(Thread_Start(&record, nullptr, nullptr, "none", 1));
    EXPECT_EQ(record.m_lastError, EINVAL);
    EXPECT_EQ(record.m_bRunning.load(), 0);
    Thread_Join(&record);  // never started: nothing

    // A record that still has an unjoined thread cannot start a second one.
    static std::atomic<bool> release{false};
    // The flag is static because a lambda without captures is needed to convert to a plain
    // function pointer. It is reset here since a static keeps its value if the test runs again in
    // the same process.
    release = false;
    ASSERT_TRUE(Thread_Start(&record, [](Thread*) {
        while (!release.load()) {
        }
        return 0;
    }, nullptr, "spin", 1));
    // The first thread is still spinning on the flag, so the record is certainly in use when the
    // second start is tried.
    EXPECT_FALSE(Thread_Start(&record, &Observe, nullptr, "again", 1));
    EXPECT_EQ(record.m_lastError, EBUSY);
    release = true;
    Thread_Join(&record);
    EXPECT_EQ(record.m_bRunning.load(), 0);
}

TEST(SupportTls, ValuesArePerThread) {
    const int32_t slot = Tls_Alloc();
    ASSERT_GE(slot, 0);
    int mine;
    EXPECT_TRUE(Tls_SetValue(slot, &mine));
    EXPECT_EQ(Tls_GetValue(slot), &mine);
    static int32_t sharedSlot;
    sharedSlot = slot;
    Seen seen;
    Thread record;
    ASSERT_TRUE(Thread_Start(&record, [](Thread* r) {
        static_cast<Seen*>(r->m_pUserData)->runnerSlot = Tls_GetValue(sharedSlot);
        return 0;
    }, &seen, "tls", 1));
    Thread_Join(&record);
    EXPECT_EQ(seen.runnerSlot, nullptr);
    EXPECT_FALSE(Tls_SetValue(-1, &mine));
    EXPECT_EQ(Tls_GetValue(-1), nullptr);
    Tls_Free(slot);
}

TEST(SupportMutex, OwnerCanReenterOthersWait) {
    Mutex lock;
    EXPECT_EQ(Mutex_Create(&lock, "TestMutex"), &lock);
    ASSERT_NE(lock.m_pCriticalSection, nullptr);
    EXPECT_TRUE(Mutex_Lock(&lock));
    EXPECT_TRUE(Mutex_Lock(&lock));  // re-entered by its owner

    struct Probe {
        Mutex* lock;
        // Trylock returns 0 or a positive error number, so -1 would show that the probe never ran.
        int tryResult;
    } probe{&lock, -1};
    // The attempt must come from another thread, as the owner would simply re-enter. A successful
    // attempt is undone at once, which leaves the mutex free for the steps that follow.
    auto tryLock = [](Thread* r) {
        Probe* p = static_cast<Probe*>(r->m_pUserData);
        p->tryResult = pthread_mutex_trylock(p->lock->m_pCriticalSection);
        if (p->tryResult == 0) pthread_mutex_unlock(p->lock->m_pCriticalSection);
        return 0;
    };
    Thread record;
    ASSERT_TRUE(Thread_Start(&record, tryLock, &probe, "probe", 1));
    Thread_Join(&record);
    EXPECT_EQ(probe.tryResult, EBUSY);

    Mutex_Unlock(&lock);
    ASSERT_TRUE(Thread_Start(&record, tryLock, &probe, "probe", 1));
    Thread_Join(&record);
    EXPECT_EQ(probe.tryResult, EBUSY);  // still held once

    // Two locks need two unlocks: the hold count goes from 2 to 1, still busy for others, and now
    // to 0, where the probe gets in.
    Mutex_Unlock(&lock);
    ASSERT_TRUE(Thread_Start(&record, tryLock, &probe, "probe", 1));
    Thread_Join(&record);
    EXPECT_EQ(probe.tryResult, 0);

    {
        MutexGuard guard(&lock);
        MutexGuard again(&lock);
    }
    Mutex_Destroy(&lock);
    EXPECT_EQ(lock.m_pCriticalSection, nullptr);
    Mutex_Destroy(&lock);  // twice: nothing
}

TEST(SupportMutex, InitMakesAWorkingLock) {
    Mutex lock;
    Mutex_Init(&lock, "Other");
    EXPECT_TRUE(Mutex_Lock(&lock));
    Mutex_Unlock(&lock);
    Mutex_Destroy(&lock);
}

}  // namespace
