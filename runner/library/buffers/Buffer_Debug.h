// A buffer's page as the debugger reads it: 1024 bytes from page x 1024, or the last page when
// that is past the end. Main thread only.
#pragma once

#include <cstdint>

#include "runner/runtime/support/Debug_Bytes.h"

constexpr int32_t DEBUG_BUFFER_PAGE = 1024;

// u32 index, then missing when there is no such buffer, else u32 size, type, alignment, position,
// start and byte count, and the bytes.
void Debug_WriteBufferPage(DebugWriter& out, int32_t index, uint32_t page);
