/*
 * Grows a malloc-backed byte buffer ahead of appends; the caller writes the bytes and advances
 * used itself.
 */
#include "runner/library/buffers/ByteBuffer.h"

#include <cstdlib>
#include <cstring>

namespace {
// 3/2 of n, or 0 when that does not fit.
uint64_t HalfAgain(uint64_t n) { return n > UINT64_MAX / 3 * 2 ? 0 : n + n / 2; }
}  // namespace

bool ByteBuffer_Reserve(ByteBuffer* buffer, uint64_t extra) {
    uint64_t needed = buffer->used + extra;
    if (needed < buffer->used) return false;
    if (needed <= buffer->capacity) return true;
    // With capacity 100, used 90 and extra 100, 190 bytes are needed; 150 is too small, so 285 is
    // allocated. An overflowing HalfAgain gives 0 and fails the next test.
    uint64_t capacity = HalfAgain(buffer->capacity ? buffer->capacity : extra);
    if (capacity < needed) capacity = HalfAgain(needed);
    if (capacity < needed) return false;
    auto* data = static_cast<uint8_t*>(std::malloc(capacity));
    if (data == nullptr) return false;
    if (buffer->data != nullptr) std::memcpy(data, buffer->data, buffer->capacity);
    std::free(buffer->data);
    buffer->data = data;
    buffer->capacity = capacity;
    return true;
}

void ByteBuffer_Release(ByteBuffer* buffer) {
    std::free(buffer->data);
    *buffer = ByteBuffer{};
}
