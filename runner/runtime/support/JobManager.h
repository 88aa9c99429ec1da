// The job manager: a few worker threads ("Job Worker Thread") that run background jobs such as
// reading and decoding external texture pages. Start-up creates it, starts the workers and then
// enables the memory manager's pools. Create, Start and Destroy belong to the main thread; Submit
// may come from any thread while the manager exists.
#pragma once

#include <cstdint>

// A job: called on a worker thread with the data pointer it was submitted with.
using JobFunction = void (*)(void* data);

// max(1, processors - 2).
int JobManager_WorkerCountFor(int processors);
// Makes the workers (not yet running): workerCount of them, or with a negative count as many as
// JobManager_WorkerCountFor gives for this machine. False when the manager already exists.
bool JobManager_Create(int workerCount = -1);
bool JobManager_Exists();
// Starts one thread per worker, at normal priority.
void JobManager_Start();
// Queues function(data) on a worker: the first idle one among the candidates (the workers in
// order, or 8 random ones when there are more), else the one with the fewest pending jobs.
// argument is stored and not used. Answers the job's id (ids count up from 0), or -1 when there
// are no workers or no function.
int64_t JobManager_Submit(JobFunction function, int64_t argument, void* data);
// The frame loop offers the microseconds it is about to wait; no job runs here. Answers the time
// less what the call itself took, never below 0.
int64_t JobManager_IdleHook(int64_t microseconds);
// Asks every worker to stop, waits for each and drops the jobs still queued.
void JobManager_Destroy();

int JobManager_WorkerCount();
// Jobs queued on a worker and not taken yet, and the most it ever had.
uint32_t JobManager_PendingJobs(int worker);
uint32_t JobManager_MostPending(int worker);

// Test hook: the microsecond clock IdleHook reads (null restores the steady clock).
using JobClock = int64_t (*)();
void JobManager_SetClock(JobClock clock);
