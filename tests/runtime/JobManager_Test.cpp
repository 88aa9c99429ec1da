/*
 * Tests a pool of worker threads with one job queue per worker, and a growing ring buffer of jobs.
 * Jobs submitted between JobManager_Create and JobManager_Start stay queued, which lets the tests
 * read queue lengths without racing the workers. Once started, workers run RecordJob, which writes
 * to a JobLog under its lock while the test thread blocks in WaitFor. The manager and its clock
 * are global, so the fixture resets both after each test.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "runner/runtime/support/JobManager.h"
#include "runner/runtime/support/JobManager_Ring.h"

namespace jobmanager_test {

namespace {

// Counts finished jobs and lets the test wait for them with a bound instead of sleeping.
struct JobLog {
    // Guards order and threadNames, which workers append to while the test thread waits.
    std::mutex lock;
    std::condition_variable done;
    std::vector<int> order;
    std::vector<std::string> threadNames;

    // The predicate is checked before waiting and after each wake-up, so jobs that finished
    // earlier count and spurious wake-ups do no harm. The answer is false if fewer than count jobs
    // are in after ten seconds.
    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> hold(lock);
        return done.wait_for(hold, std::chrono::seconds(10), [&] { return order.size() >= count; });
    }
};

// Jobs get a bare pointer to this, so it and the log must outlive the run of the job.
struct JobArgs {
    JobLog* log;
    int number;
};

// Notifying under the lock keeps a waiter from returning, and the log from going out of scope,
// before notify_all is done.
void RecordJob(void* data) {
    auto* args = static_cast<JobArgs*>(data);
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::lock_guard<std::mutex> hold(args->log->lock);
    args->log->order.push_back(args->number);
    args->log->threadNames.push_back(name);
    args->log->done.notify_all();
}

void NeverRuns(void*) { ADD_FAILURE() << "a dropped job ran"; }

class JobManagerTest : public ::testing::Test {
protected:
    // Some tests get here with the manager already destroyed or never created, so
    // JobManager_Destroy has to cope with both.
    void TearDown() override {
        JobManager_Destroy();
        JobManager_SetClock(nullptr);
    }
};

}  // namespace

TEST_F(JobManagerTest, SubmitWithoutWorkersOrFunctionAnswersMinusOne) {
    EXPECT_FALSE(JobManager_Exists());
    EXPECT_EQ(JobManager_Submit(RecordJob, 0, nullptr), -1);
    ASSERT_TRUE(JobManager_Create(2));
    EXPECT_FALSE(JobManager_Create(2));
    EXPECT_EQ(JobManager_Submit(nullptr, 0, nullptr), -1);
}

TEST_F(JobManagerTest, WorkerCountLeavesTwoProcessorsButKeepsOne) {
    // Pairs of processors and expected workers, the larger of 1 and processors - 2: 3 gives 1, 4
    // gives 2.
    const int cases[][2] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {8, 6}, {32, 30}};
    for (const auto& c : cases) EXPECT_EQ(JobManager_WorkerCountFor(c[0]), c[1]) << c[0];
    ASSERT_TRUE(JobManager_Create());
    EXPECT_GE(JobManager_WorkerCount(), 1);
}

// Before the workers run, queues fill up: an idle worker is taken first, then the shortest queue.
TEST_F(JobManagerTest, SubmitPicksTheFirstIdleWorkerElseTheShortestQueue) {
    ASSERT_TRUE(JobManager_Create(3));
    JobLog log;
    std::vector<JobArgs> args;
    // Addresses of elements are taken only after the last push_back, since growth would move them.
    for (int i = 0; i < 5; ++i) args.push_back({&log, i});
    int64_t first = JobManager_Submit(RecordJob, 0, &args[0]);
    EXPECT_EQ(JobManager_PendingJobs(0), 1u);
    EXPECT_EQ(JobManager_PendingJobs(1), 0u);
    // Jobs 1 and 2 go to the idle workers 1 and 2. Jobs 3 and 4 then find one job in each queue
    // and go to the first shortest, workers 0 and 1, which gives 2, 2 and 1.
    for (int i = 1; i < 5; ++i) EXPECT_EQ(JobManager_Submit(RecordJob, 7, &args[i]), first + i);
    EXPECT_EQ(JobManager_PendingJobs(0), 2u);
    EXPECT_EQ(JobManager_PendingJobs(1), 2u);
    EXPECT_EQ(JobManager_PendingJobs(2), 1u);
    EXPECT_EQ(JobManager_MostPending(0), 2u);

    JobManager_Start();
    ASSERT_TRUE(log.WaitFor(5));
    // This expects a job to be off its queue by the time it has recorded itself.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(JobManager_PendingJobs(i), 0u);
    // Linux keeps the first 15 characters of "Job Worker Thread".
    for (const std::string& name : log.threadNames) EXPECT_EQ(name, "Job Worker Thre");
}

TEST_F(JobManagerTest, OneWorkerRunsItsJobsInOrder) {
    ASSERT_TRUE(JobManager_Create(1));
    JobManager_Start();
    JobLog log;
    std::vector<JobArgs> args;
    for (int i = 0; i < 40; ++i) args.push_back({&log, i});
    for (JobArgs& a : args) ASSERT_GE(JobManager_Submit(RecordJob, 0, &a), 0);
    ASSERT_TRUE(log.WaitFor(40));
    std::lock_guard<std::mutex> hold(log.lock);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(log.order[i], i);
}

TEST_F(JobManagerTest, ManyWorkersShareOutJobsAmongRandomCandidates) {
    ASSERT_TRUE(JobManager_Create(12));
    // The choice of worker is random here, so only the sum over all queues is certain.
    for (int i = 0; i < 30; ++i) ASSERT_GE(JobManager_Submit(NeverRuns, 0, nullptr), 0);
    uint32_t total = 0;
    for (int i = 0; i < 12; ++i) total += JobManager_PendingJobs(i);
    EXPECT_EQ(total, 30u);
}

TEST_F(JobManagerTest, DestroyDropsJobsThatNeverStarted) {
    ASSERT_TRUE(JobManager_Create(2));
    for (int i = 0; i < 10; ++i) JobManager_Submit(NeverRuns, 0, nullptr);
    JobManager_Destroy();
    EXPECT_FALSE(JobManager_Exists());
    EXPECT_EQ(JobManager_Submit(NeverRuns, 0, nullptr), -1);
}

namespace {
int64_t g_now = 0;
// Two readings lie 30 apart, so 100 leaves 70, 30 leaves 0, and 10 would leave -20 but is held at
// 0.
int64_t SteppingClock() { return g_now += 30; }
}  // namespace

TEST_F(JobManagerTest, IdleHookGivesBackTheTimeLessItsOwnNeverBelowZero) {
    JobManager_SetClock(SteppingClock);
    EXPECT_EQ(JobManager_IdleHook(100), 70);
    EXPECT_EQ(JobManager_IdleHook(30), 0);
    EXPECT_EQ(JobManager_IdleHook(10), 0);
}

// The ring doubles when nearly full; a wrapped ring keeps its order by moving the wrapped part
// behind the old end.
TEST(JobRingTest, GrowsAndKeepsOrderAcrossTheWrap) {
    JobRing ring;
    std::vector<Job> jobs(40);
    for (int i = 0; i < 40; ++i) jobs[i].id = i;
    int pushed = 0, popped = 0;
    for (; pushed < 5; ++pushed) ring.Push(new Job(jobs[pushed]));
    // Popping moves the read index to 5, so that later pushes wrap round the end of the 8 slots.
    for (; popped < 5; ++popped) {
        Job* job = ring.Pop();
        EXPECT_EQ(job->id, popped);
        delete job;
    }
    for (; pushed < 12; ++pushed) ring.Push(new Job(jobs[pushed]));  // 7 pending, wrapped
    EXPECT_EQ(ring.Capacity(), 8u);
    // Twelve pushes put the write index at 12 - 8 = 4, behind the read index 5.
    EXPECT_LT(ring.WriteIndex(), ring.ReadIndex());
    ring.Push(new Job(jobs[pushed++]));  // pending 7 >= capacity - 1: doubles first
    EXPECT_EQ(ring.Capacity(), 16u);
    // The four wrapped jobs move from slots 0 to 3 to slots 8 to 11, and the new one lands in 12,
    // leaving the write index at 13.
    EXPECT_EQ(ring.WriteIndex(), 13u);
    for (; pushed < 40; ++pushed) ring.Push(new Job(jobs[pushed]));
    EXPECT_EQ(ring.Pending(), 35u);
    EXPECT_EQ(ring.MostPending(), 35u);
    // Pop answers null once the ring is empty, which ends the loop. The popped jobs belong to the
    // test, which deletes them.
    while (Job* job = ring.Pop()) {
        EXPECT_EQ(job->id, popped++);
        delete job;
    }
    EXPECT_EQ(popped, 40);
}

}  // namespace jobmanager_test
