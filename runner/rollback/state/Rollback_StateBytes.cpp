/*
 * Carries the text handling and memory growth behind the state writer and reader.
 */
#include "runner/rollback/state/Rollback_StateBytes.h"

void StateBuffer::Text(const char* text, size_t length) {
    if (text != nullptr) Put(text, length);
    U8(0);
}

std::vector<uint8_t> StateBuffer::Take() {
    // Cuts the spare capacity off, so the block's length is exactly what was written.
    m_bytes.resize(m_size);
    m_size = 0;
    return std::move(m_bytes);
}

void StateBuffer::Grow(size_t count) {
    // A full 256-byte buffer asked for 600 more needs 856, so it goes 512, then 1024.
    size_t capacity = m_bytes.empty() ? 256 : m_bytes.size() * 2;
    while (capacity < m_size + count) capacity *= 2;
    m_bytes.resize(capacity);
}

const char* StateCursor::Text() {
    if (m_failed || m_position >= m_size) {
        m_failed = true;
        return nullptr;
    }
    const void* end = std::memchr(m_data + m_position, 0, m_size - m_position);
    if (end == nullptr) {
        m_failed = true;
        return nullptr;
    }
    const char* text = reinterpret_cast<const char*>(m_data + m_position);
    m_position = size_t(static_cast<const uint8_t*>(end) - m_data) + 1;
    return text;
}

bool StateCursor::Skip(size_t count) {
    // Subtracting cannot wrap, as the position never passes the size; adding a huge count could.
    if (m_failed || count > m_size - m_position) {
        m_failed = true;
        return false;
    }
    m_position += count;
    return true;
}
