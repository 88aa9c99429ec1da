/*
 * Spreads jobs over a fixed array of worker threads, each with its own ring, lock and condition
 * variable. Submit picks a worker from the pending counts without locking, pushes under that
 * worker's lock and wakes it; the worker pops under the same lock. Jobs submitted between Create
 * and Start wait in the rings until the threads run. Destroy joins the threads before it frees the
 * array they point into.
 */
#include "runner/runtime/support/JobManager.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "runner/runtime/support/JobManager_Ring.h"

namespace {

constexpr int STATE_BUSY = 1;
constexpr int STATE_IDLE = 2;
constexpr int MAX_CANDIDATES = 8;
constexpr const char* WORKER_THREAD_NAME = "Job Worker Thread";

struct JobWorker {
    int number = 0;
    std::thread thread;
    std::mutex lock;  // "JobWorker": guards the ring and the stop request
    std::condition_variable wake;
    JobRing ring;
    bool stopRequested = false;
    std::atomic<int> state{STATE_IDLE};
    std::atomic<int64_t> currentJob{-1};
};

JobWorker* g_workers = nullptr;
int g_workerCount = 0;
std::atomic<int64_t> g_nextJobId{0};
std::atomic<JobClock> g_clock{nullptr};

int64_t NowMicroseconds() {
    if (JobClock clock = g_clock.load(std::memory_order_acquire)) return clock();
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds>(now).count();
}

// Linux keeps 15 characters of a thread name and refuses longer ones outright.
void NameThisThread(const char* name) {
    char cut[16];
    std::strncpy(cut, name, sizeof cut - 1);
    cut[sizeof cut - 1] = '\0';
    pthread_setname_np(pthread_self(), cut);
}

// Jobs run with the lock released; an idle worker sleeps until a job or the stop request comes.
void WorkerLoop(JobWorker* worker) {
    NameThisThread(WORKER_THREAD_NAME);
    std::unique_lock<std::mutex> hold(worker->lock);
    // The stop request is tested before each pop, so a stopping worker finishes the job in hand
    // and leaves the rest in its ring.
    while (!worker->stopRequested) {
        Job* job = worker->ring.Pop();
        if (job == nullptr) {
            worker->state.store(STATE_IDLE, std::memory_order_release);
            // The lock is released while asleep and held again on return; a spurious wake finds
            // the ring empty and waits again.
            worker->wake.wait(hold);
            continue;
        }
        worker->state.store(STATE_BUSY, std::memory_order_release);
        hold.unlock();
        worker->currentJob.store(job->id, std::memory_order_release);
        job->function(job->data);
        worker->currentJob.store(-1, std::memory_order_release);
        delete job;
        hold.lock();
    }
}

// Xorshift with one state per thread, seeded from the variable's own address, so submitting
// threads need no lock here.
uint32_t NextRandom() {
    static thread_local uint32_t state = 0x9E3779B9u ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&state));
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// The counts may be stale by the time the job is pushed, which costs only balance. A worker
// running its last job also reads as 0, because Pop lowers the count before the job runs. With 12
// workers, 8 random draws are made and may repeat.
JobWorker* ChooseWorker() {
    int candidates = std::min(g_workerCount, MAX_CANDIDATES);
    bool random = g_workerCount > MAX_CANDIDATES;
    JobWorker* best = nullptr;
    uint32_t bestPending = 0;
    for (int i = 0; i < candidates; ++i) {
        JobWorker* worker = &g_workers[random ? NextRandom() % g_workerCount : i];
        uint32_t pending = worker->ring.Pending();
        if (pending == 0) return worker;
        if (best == nullptr || pending < bestPending) {
            best = worker;
            bestPending = pending;
        }
    }
    return best;
}

}  // namespace

int JobManager_WorkerCountFor(int processors) { return std::max(1, processors - 2); }

bool JobManager_Create(int workerCount) {
    if (g_workers != nullptr) return false;
    // If sysconf fails with -1, this still gives one worker: max(1, -1 - 2) = 1.
    if (workerCount < 0) workerCount = JobManager_WorkerCountFor(static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
    if (workerCount == 0) return true;
    g_workers = new JobWorker[workerCount];
    g_workerCount = workerCount;
    for (int i = 0; i < workerCount; ++i) g_workers[i].number = i;
    return true;
}

bool JobManager_Exists() { return g_workers != nullptr; }

void JobManager_Start() {
    for (int i = 0; i < g_workerCount; ++i) {
        // Assigning over a joinable std::thread would terminate the program, so a second Start
        // skips workers that already run.
        if (!g_workers[i].thread.joinable()) g_workers[i].thread = std::thread(WorkerLoop, &g_workers[i]);
    }
}

int64_t JobManager_Submit(JobFunction function, int64_t argument, void* data) {
    if (g_workerCount == 0 || function == nullptr) return -1;
    JobWorker* worker = ChooseWorker();
    int64_t id = g_nextJobId.fetch_add(1, std::memory_order_relaxed);
    Job* job = new Job{id, function, argument, data};
    {
        std::lock_guard<std::mutex> hold(worker->lock);
        worker->ring.Push(job);
    }
    worker->wake.notify_one();
    return id;
}

int64_t JobManager_IdleHook(int64_t microseconds) {
    int64_t start = NowMicroseconds();
    int64_t spent = NowMicroseconds() - start;
    return std::max<int64_t>(0, microseconds - spent);
}

void JobManager_Destroy() {
    for (int i = 0; i < g_workerCount; ++i) {
        JobWorker& worker = g_workers[i];
        {
            // A worker holds this lock from its stop test until wait releases it, so the request
            // cannot slip in between and be missed.
            std::lock_guard<std::mutex> hold(worker.lock);
            worker.stopRequested = true;
        }
        worker.wake.notify_one();
        if (worker.thread.joinable()) worker.thread.join();
    }
    // Each ring's destructor deletes its leftover Job records without running them; what their
    // data pointers refer to is not freed.
    delete[] g_workers;
    g_workers = nullptr;
    g_workerCount = 0;
}

int JobManager_WorkerCount() { return g_workerCount; }

uint32_t JobManager_PendingJobs(int worker) {
    return worker >= 0 && worker < g_workerCount ? g_workers[worker].ring.Pending() : 0;
}

uint32_t JobManager_MostPending(int worker) {
    if (worker < 0 || worker >= g_workerCount) return 0;
    // The maximum is a plain field written by Push, so unlike the atomic pending count it is read
    // under the lock.
    std::lock_guard<std::mutex> hold(g_workers[worker].lock);
    return g_workers[worker].ring.MostPending();
}

void JobManager_SetClock(JobClock clock) { g_clock.store(clock, std::memory_order_release); }
