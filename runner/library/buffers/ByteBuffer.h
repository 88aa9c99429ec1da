// A growable byte buffer kept on the system heap (not the memory manager): data comes from
// std::malloc and goes back with ByteBuffer_Release.
#pragma once

#include <cstdint>

struct ByteBuffer {
    uint8_t* data = nullptr;
    uint64_t capacity = 0;
    uint64_t used = 0;
};

// Makes room for extra more bytes after the used ones. When they do not fit, the capacity grows to
// 3/2 of the old one (of extra when it was 0), or to 3/2 of used + extra when that is still too
// small; the old capacity's bytes are copied. False, with the buffer unchanged, when the system
// heap fails or the size would overflow.
bool ByteBuffer_Reserve(ByteBuffer* buffer, uint64_t extra);
void ByteBuffer_Release(ByteBuffer* buffer);
