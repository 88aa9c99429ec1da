// The byte forms of the debugger link's packets: a writer that appends little-endian numbers and
// texts to a reply, with counts written at a remembered place once known, and a reader over one
// request that never reads past its end. A read past the end answers zero (an empty text) and
// marks the reader failed, so a hostile count ends the request instead of reading outside it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

// A writer may be given a limit: it still writes past it, but says it is full from there on, so a
// loop over a count the request gave stops at the item that passed it.
class DebugWriter {
public:
    explicit DebugWriter(std::vector<uint8_t>* out, size_t limit = SIZE_MAX) : m_out(out), m_limit(limit) {}
    void U8(uint8_t v) { m_out->push_back(v); }
    void U16(uint16_t v) { Raw(&v, 2); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void S32(int32_t v) { Raw(&v, 4); }
    void U64(uint64_t v) { Raw(&v, 8); }
    void F32(float v) { Raw(&v, 4); }
    void F64(double v) { Raw(&v, 8); }
    void Pointer(const void* p) { U64(uint64_t(reinterpret_cast<uintptr_t>(p))); }
    // u32 byte length + 1, the bytes, a 0 byte; a missing text is "<null>".
    void Text(const char* text) {
        if (text == nullptr) text = "<null>";
        const size_t n = std::strlen(text);
        U32(uint32_t(n + 1));
        Raw(text, n);
        U8(0);
    }
    void Missing() { U32(0xFFFFFFFFu); }
    void Raw(const void* bytes, size_t n) {
        const auto* b = static_cast<const uint8_t*>(bytes);
        m_out->insert(m_out->end(), b, b + n);
    }
    // A u32 written now and filled in later.
    size_t Placeholder() {
        const size_t at = m_out->size();
        U32(0);
        return at;
    }
    void Patch(size_t at, uint32_t v) { std::memcpy(m_out->data() + at, &v, 4); }
    size_t Size() const { return m_out->size(); }
    std::vector<uint8_t>* Bytes() { return m_out; }
    // More than the limit has been written.
    bool Full() const { return m_out->size() > m_limit; }

private:
    std::vector<uint8_t>* m_out;
    size_t m_limit;
};

class DebugReader {
public:
    DebugReader(const uint8_t* bytes, size_t size) : m_bytes(bytes), m_size(size) {}
    uint32_t U32() { return Read<uint32_t>(); }
    int32_t S32() { return Read<int32_t>(); }
    uint64_t U64() { return Read<uint64_t>(); }
    double F64() { return Read<double>(); }
    // n bytes in place, or null (failed) when fewer are left.
    const uint8_t* Take(size_t n) {
        if (!m_ok || n > m_size - m_at) {
            m_ok = false;
            return nullptr;
        }
        const uint8_t* p = m_bytes + m_at;
        m_at += n;
        return p;
    }
    // A text as the writer writes it; its bytes must end in the 0 byte the length counts.
    std::string_view Text() {
        const uint32_t n = U32();
        if (n == 0) {
            m_ok = false;
            return {};
        }
        const uint8_t* p = Take(n);
        if (p == nullptr || p[n - 1] != 0) {
            m_ok = false;
            return {};
        }
        return {reinterpret_cast<const char*>(p), n - 1};
    }
    void Seek(size_t at) {
        if (at > m_size) m_ok = false;
        else m_at = at;
    }
    // Whether n more items of at least itemBytes each could still be in the request: a count
    // that fails this cannot be honest, and is refused before anything is made for it.
    bool CouldHold(uint64_t n, size_t itemBytes) const { return m_ok && n * itemBytes <= m_size - m_at; }
    size_t Position() const { return m_at; }
    size_t Left() const { return m_size - m_at; }
    bool Ok() const { return m_ok; }
    void Fail() { m_ok = false; }

private:
    template <class T>
    T Read() {
        T v{};
        if (const uint8_t* p = Take(sizeof(T))) std::memcpy(&v, p, sizeof(T));
        return v;
    }
    const uint8_t* m_bytes;
    size_t m_size;
    size_t m_at = 0;
    bool m_ok = true;
};
