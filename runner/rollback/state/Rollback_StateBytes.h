// The byte level of saved game states: a growing little-endian writer and a bounded reader.
//
// Items are packed one after another with no padding: u8, s16, u32, s32, f32, f64 and u64 in the
// machine's byte order (little-endian here), and texts as their bytes followed by one zero byte.
// The writer only appends, except that a count written as a placeholder may be stored in place
// later. The reader never reads past its end: a read that does not fit reads nothing, answers
// false and leaves the reader failed, with the position where the block ran out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class StateBuffer {
public:
    void U8(uint8_t v) { Put(&v, 1); }
    void S16(int16_t v) { Put(&v, 2); }
    void U32(uint32_t v) { Put(&v, 4); }
    void S32(int32_t v) { Put(&v, 4); }
    void F32(float v) { Put(&v, 4); }
    void F64(double v) { Put(&v, 8); }
    void U64(uint64_t v) { Put(&v, 8); }
    // length bytes of text and a zero byte; a null text is the empty text.
    void Text(const char* text, size_t length);
    void Raw(const void* bytes, size_t count) { Put(bytes, count); }
    // Room for count bytes at the end, for the caller to fill at once.
    uint8_t* Extend(size_t count) {
        if (m_size + count > m_bytes.size()) Grow(count);
        uint8_t* at = m_bytes.data() + m_size;
        m_size += count;
        return at;
    }
    // Stores v at a position written before (a placeholder count).
    void PatchS32(size_t at, int32_t v) { std::memcpy(m_bytes.data() + at, &v, 4); }

    size_t Size() const { return m_size; }
    const uint8_t* Data() const { return m_bytes.data(); }
    // The bytes written, as a block of their own; the buffer is empty afterwards.
    std::vector<uint8_t> Take();
    // Empty again, keeping the memory: a session writes one block a frame into the same buffer.
    void Clear() { m_size = 0; }

private:
    void Put(const void* bytes, size_t count) {
        if (m_size + count > m_bytes.size()) Grow(count);
        std::memcpy(m_bytes.data() + m_size, bytes, count);
        m_size += count;
    }
    void Grow(size_t count);

    std::vector<uint8_t> m_bytes;  // capacity in use is m_bytes.size(); m_size bytes are written
    size_t m_size = 0;
};

class StateCursor {
public:
    StateCursor(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool U8(uint8_t* v) { return Get(v, 1); }
    bool S16(int16_t* v) { return Get(v, 2); }
    bool U32(uint32_t* v) { return Get(v, 4); }
    bool S32(int32_t* v) { return Get(v, 4); }
    bool F32(float* v) { return Get(v, 4); }
    bool F64(double* v) { return Get(v, 8); }
    bool U64(uint64_t* v) { return Get(v, 8); }
    // A text ended by a zero byte inside the block; the answer points into the block. Null (and
    // failed) when no zero byte comes before the end.
    const char* Text();
    bool Skip(size_t count);
    // The next count bytes, moved past; null (and failed) when fewer remain.
    const uint8_t* Bytes(size_t count) {
        if (m_failed || count > m_size - m_position) {
            m_failed = true;
            return nullptr;
        }
        const uint8_t* at = m_data + m_position;
        m_position += count;
        return at;
    }
    // The next u32 without moving past it.
    bool PeekU32(uint32_t* v) {
        if (!U32(v)) return false;
        m_position -= 4;
        return true;
    }

    size_t Position() const { return m_position; }
    size_t Remaining() const { return m_size - m_position; }
    // Where the next byte stands (for prefetching what follows).
    const uint8_t* Here() const { return m_data + m_position; }
    bool Failed() const { return m_failed; }

private:
    bool Get(void* out, size_t count) {
        if (m_failed || count > m_size - m_position) {
            m_failed = true;
            return false;
        }
        std::memcpy(out, m_data + m_position, count);
        m_position += count;
        return true;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
    bool m_failed = false;
};
