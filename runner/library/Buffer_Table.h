// The buffer table: scripts and the runner's other subsystems address buffers by index.
//
// Creation takes the lowest empty slot (the table grows to 32 slots, then doubles). A slot is
// reserved under the "Buffer_Alloc" lock while its buffer is made; lookups take no lock. Script
// access runs on the main thread while the frame holds "g_pBufferMutex"; other threads reach
// buffers only under that lock (Buffer_FrameLock).
#pragma once

#include <cstdint>

class IBuffer;

// The buffer in slot index, or null for an index outside the table or an empty slot.
IBuffer* Buffer_Get(int32_t index);
// Destroys the slot's buffer (if any) and empties the slot; the user count is not looked at.
void Buffer_Free(int32_t index);
// Game end: frees every slot.
void Buffer_FreeAll();
