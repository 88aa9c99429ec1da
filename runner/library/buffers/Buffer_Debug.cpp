/*
 * Writes one page of a buffer's bytes, with the buffer's main fields before it, into a debugger
 * reply.
 */
#include "runner/library/buffers/Buffer_Debug.h"

#include <algorithm>

#include "runner/library/buffers/Buffer.h"
#include "runner/library/buffers/Buffer_Table.h"

void Debug_WriteBufferPage(DebugWriter& out, int32_t index, uint32_t page) {
    out.U32(uint32_t(index));
    IBuffer* buffer = index >= 0 ? Buffer_Get(index) : nullptr;
    if (buffer == nullptr) return out.Missing();
    const int64_t size = std::max(buffer->m_size, 0);
    int64_t start = int64_t(page) * DEBUG_BUFFER_PAGE;
    // The start falls back to the last page that holds bytes. With size 2500, page 9 would start
    // at 9216, so it becomes 2499 / 1024 * 1024 = 2048 and count is 452.
    if (start >= size) start = size > 0 ? (size - 1) / DEBUG_BUFFER_PAGE * DEBUG_BUFFER_PAGE : 0;
    const int64_t count = std::clamp<int64_t>(size - start, 0, DEBUG_BUFFER_PAGE);
    out.U32(uint32_t(size));
    out.U32(uint32_t(buffer->m_type));
    out.U32(uint32_t(buffer->m_alignment));
    out.U32(uint32_t(buffer->m_position));
    out.U32(uint32_t(start));
    out.U32(uint32_t(count));
    if (count > 0 && buffer->m_data != nullptr) out.Raw(buffer->m_data + start, size_t(count));
}
