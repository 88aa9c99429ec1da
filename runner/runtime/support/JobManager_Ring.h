// A job worker's queue: a ring of job pointers that doubles when it is nearly full. Not locked
// itself: its worker's "JobWorker" lock guards it; the pending count may be read without the lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "runner/runtime/support/JobManager.h"

struct Job {
    int64_t id;
    JobFunction function;
    int64_t argument;  // stored for callers that pass one, never used
    void* data;
};

class JobRing {
public:
    static constexpr uint32_t START_CAPACITY = 8;

    JobRing();
    ~JobRing();
    JobRing(const JobRing&) = delete;
    JobRing& operator=(const JobRing&) = delete;

    // Queues a job behind the others; grows first when pending >= capacity - 1.
    void Push(Job* job);
    // The oldest queued job, or null when none is pending.
    Job* Pop();

    uint32_t Pending() const { return m_pending.load(std::memory_order_acquire); }
    uint32_t Capacity() const { return m_capacity; }
    uint32_t MostPending() const { return m_mostPending; }
    uint32_t ReadIndex() const { return m_read; }
    uint32_t WriteIndex() const { return m_write; }

private:
    void Grow();

    Job** m_slots;
    uint32_t m_capacity;
    uint32_t m_read = 0;
    uint32_t m_write = 0;
    std::atomic<uint32_t> m_pending{0};
    uint32_t m_mostPending = 0;
};
