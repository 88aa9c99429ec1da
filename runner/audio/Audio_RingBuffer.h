// A byte ring with its own lock: one thread writes (the capture thread), one reads (the main
// thread), either may ask how much is waiting. One byte always stays empty, so a ring of n bytes
// holds at most n - 1.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

class RingBuffer {
public:
    explicit RingBuffer(uint64_t size);
    // Bytes waiting to be read.
    uint64_t Available();
    // Copies min(waiting, length) bytes out; returns that count.
    uint64_t Read(void* buffer, uint64_t length);
    // Copies min(free, length) bytes in; the rest is dropped. Returns the count stored.
    uint64_t Write(const void* data, uint64_t length);

private:
    std::mutex m_lock;  // "ZKRingBufferMutex"
    std::vector<uint8_t> m_storage;
    uint64_t m_size;
    uint64_t m_read = 0, m_write = 0;
};
