// Expected blocks spelled out item by item, as the saved-state format lays them down.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Builds an expected block by appending each value's own bytes to one growing vector, so calls
// chained in field order give a block a test can compare with a saved one. Values go in with the
// machine's byte order and with no padding between them. Each append returns the same object,
// which keeps the chain going.
class Bytes {
public:
    Bytes& U8(uint8_t v) { return Put(&v, 1); }
    Bytes& S16(int16_t v) { return Put(&v, 2); }
    Bytes& S32(int32_t v) { return Put(&v, 4); }
    Bytes& U32(uint32_t v) { return Put(&v, 4); }
    Bytes& F32(float v) { return Put(&v, 4); }
    Bytes& F64(double v) { return Put(&v, 8); }
    Bytes& U64(uint64_t v) { return Put(&v, 8); }
    // The closing zero is stored too: "ab" adds three bytes.
    Bytes& Text(const char* text) { return Put(text, std::strlen(text) + 1); }
    Bytes& Append(const std::vector<uint8_t>& more) {
        m_bytes.insert(m_bytes.end(), more.begin(), more.end());
        return *this;
    }
    const std::vector<uint8_t>& Get() const { return m_bytes; }
    operator const std::vector<uint8_t>&() const { return m_bytes; }

private:
    Bytes& Put(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        m_bytes.insert(m_bytes.end(), b, b + n);
        return *this;
    }
    std::vector<uint8_t> m_bytes;
};

inline std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char two[4];
    for (uint8_t b : bytes) {
        // Two digits, a space and the terminator fill the four chars exactly.
        std::snprintf(two, sizeof two, "%02x ", b);
        out += two;
    }
    return out;
}
