#include "runner/runtime/support/JobManager_Ring.h"

#include <cstring>

JobRing::JobRing() : m_slots(new Job*[START_CAPACITY]()), m_capacity(START_CAPACITY) {}

JobRing::~JobRing() {
    while (Job* job = Pop()) delete job;
    delete[] m_slots;
}

void JobRing::Grow() {
    uint32_t oldCapacity = m_capacity;
    uint32_t capacity = oldCapacity ? oldCapacity * 2 : 2;
    Job** slots = new Job*[capacity]();
    if (oldCapacity != 0) std::memcpy(slots, m_slots, oldCapacity * sizeof(Job*));
    // A wrapped ring continues behind the old end, so that reading on from the read index meets
    // the jobs in the order they came.
    if (m_write < m_read) {
        std::memcpy(slots + oldCapacity, slots, m_write * sizeof(Job*));
        m_write += oldCapacity;
    }
    delete[] m_slots;
    m_slots = slots;
    m_capacity = capacity;
}

void JobRing::Push(Job* job) {
    if (Pending() + 1 >= m_capacity) Grow();
    m_slots[m_write] = job;
    m_write = (m_write + 1) % m_capacity;
    uint32_t pending = m_pending.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (pending > m_mostPending) m_mostPending = pending;
}

Job* JobRing::Pop() {
    if (Pending() == 0) return nullptr;
    Job* job = m_slots[m_read];
    m_read = (m_read + 1) % m_capacity;
    m_pending.fetch_sub(1, std::memory_order_acq_rel);
    return job;
}
