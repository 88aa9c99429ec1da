// The bytes of a debugger's requests as the debugger suite writes them: little-endian words, texts
// as the link writes them (length + 1, the bytes, a 0 byte), and the 16-byte header.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runner/network/Net_Frames.h"

struct DebugRequest {
    std::vector<uint8_t> bytes;
    DebugRequest& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    DebugRequest& U64(uint64_t v) { return U32(uint32_t(v)).U32(uint32_t(v >> 32)); }
    DebugRequest& Text(const std::string& s) {
        U32(uint32_t(s.size() + 1));
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
        return *this;
    }
    DebugRequest& Add(const DebugRequest& b) {
        bytes.insert(bytes.end(), b.bytes.begin(), b.bytes.end());
        return *this;
    }
};

// A request's header: magic, mark, the third word (which the link does not read) and the command.
inline DebugRequest DebugHeader(uint32_t command, uint32_t third = 0, uint32_t magic = NET_DEBUG_MAGIC,
                                uint32_t mark = NET_DEBUG_HEADER) {
    DebugRequest r;
    r.U32(magic).U32(mark).U32(third).U32(command);
    return r;
}

// The little-endian word at a place of a reply (0 past its end).
inline uint32_t DebugWordAt(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
    return v;
}
