/*
 * Moves bytes through a fixed ring with two wrapping cursors under one mutex, splitting a transfer
 * into two copies where it crosses the end of the storage.
 */
#include "runner/audio/Audio_RingBuffer.h"

#include <algorithm>
#include <cstring>

RingBuffer::RingBuffer(uint64_t size) : m_storage(size), m_size(size) {}

uint64_t RingBuffer::Available() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_size == 0 ? 0 : (m_size + m_write - m_read) % m_size;
}

uint64_t RingBuffer::Read(void* buffer, uint64_t length) {
    // Available takes the lock itself, so it must come before the lock here; with one reader the
    // count can only grow in between.
    const uint64_t waiting = Available();
    std::lock_guard<std::mutex> lock(m_lock);
    const uint64_t n = std::min(waiting, length);
    if (n == 0) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    const uint64_t first = std::min(n, m_size - m_read);
    std::memcpy(out, m_storage.data() + m_read, first);
    std::memcpy(out + first, m_storage.data(), n - first);
    m_read = (m_read + n) % m_size;
    return n;
}

uint64_t RingBuffer::Write(const void* data, uint64_t length) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_size == 0) return 0;
    // With size 8, read 2 and write 6, this is (8 + 2 - 6 - 1) % 8 = 3.
    const uint64_t space = (m_size + m_read - m_write - 1) % m_size;
    const uint64_t n = std::min(space, length);
    if (n == 0) return 0;
    const auto* in = static_cast<const uint8_t*>(data);
    const uint64_t first = std::min(n, m_size - m_write);
    std::memcpy(m_storage.data() + m_write, in, first);
    std::memcpy(m_storage.data(), in + first, n - first);
    m_write = (m_write + n) % m_size;
    return n;
}
