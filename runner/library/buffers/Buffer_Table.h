// The buffer table: scripts and the runner's other subsystems (game save, networking, rollback,
// vertex buffers, the debugger, native extensions) address buffers by index.
//
// Creation takes the lowest empty slot (the table grows to 32 slots, then doubles). A slot is
// reserved under the "Buffer_Alloc" lock while its buffer is made; lookups take no lock. Script
// access runs on the main thread while the frame holds "g_pBufferMutex"; other threads reach
// buffers only under that lock (Buffer_FrameLock / Buffer_FrameUnlock).
#pragma once

#include <cstdint>

#include "runner/library/buffers/Buffer.h"
#include "runner/runtime/values/RValue.h"

// Makes the two locks and registers the 41 buffer_ built-ins.
void Buffer_RegisterBuiltins();

// Reserves the lowest empty slot (growing the table) and answers its index.
int32_t Buffer_AllocSlot();
// Types 0, 1, 2, 4 make a standard buffer, 3 a fast one; any other type reports "Unknown buffer
// type, ..." and answers -1 without taking a slot.
int32_t Buffer_Create(int32_t size, int32_t type, int32_t alignment);
// A fast buffer copies the memory in (the caller keeps it); other types work on the memory itself,
// owning it when owns is set. The used size is the size.
int32_t Buffer_CreateFromMemory(void* memory, int32_t size, bool owns, int32_t type, int32_t alignment);
// Puts a buffer made elsewhere into the lowest empty slot; answers its index.
int32_t Buffer_Claim(IBuffer* buffer);
namespace buffer_detail {
// The slots (owned by Buffer_Table.cpp); a reserved slot holds the marker RESERVED_SLOT.
inline IBuffer** g_slots = nullptr;
inline int32_t g_length = 0;
inline IBuffer* const RESERVED_SLOT = reinterpret_cast<IBuffer*>(uintptr_t(1));
}  // namespace buffer_detail

// The buffer in slot index, or null for an index outside the table or an empty slot.
inline IBuffer* Buffer_Get(int32_t index) {
    using namespace buffer_detail;
    if (index < 0 || index >= g_length) return nullptr;
    IBuffer* buffer = g_slots[index];
    return buffer == RESERVED_SLOT ? nullptr : buffer;
}
// Destroys the slot's buffer (if any) and empties the slot; the user count is not looked at.
void Buffer_Free(int32_t index);
// Game end: frees every slot.
void Buffer_FreeAll();
// Number of live buffers; the highest live index and the table length go to the outputs.
int32_t Buffer_CountLive(int32_t* highest, int32_t* length);

// The direct entries compiled code calls for buffer_write and buffer_read: as the built-ins,
// "Illegal Buffer Index %d" for an index that names no buffer (write answers -1).
int32_t Buffer_WriteSlow(int32_t index, int32_t dataType, const RValue* value);
inline int32_t Buffer_Write(int32_t index, int32_t dataType, const RValue* value) {
    IBuffer* buffer = Buffer_Get(index);
    if (buffer != nullptr && buffer->WriteNumberInPlace(dataType, value)) [[likely]]
        return BUFFER_OK;
    return Buffer_WriteSlow(index, dataType, value);
}
int32_t Buffer_WriteBytes(int32_t index, const void* bytes, int32_t count);
// Reads into result (released first); beyond the end reports "Attempting to read from outside the
// buffer, returning 0" and leaves the real 0.
void Buffer_ReadSlow(int32_t index, int32_t dataType, RValue* result);
inline void Buffer_Read(int32_t index, int32_t dataType, RValue* result) {
    IBuffer* buffer = Buffer_Get(index);
    if (buffer != nullptr && buffer->ReadNumberInPlace(dataType, result)) [[likely]]
        return;
    Buffer_ReadSlow(index, dataType, result);
}

// The frame's buffer lock ("g_pBufferMutex"), held by the main loop for the frame and taken by the
// native-extension copies.
void Buffer_FrameLock();
void Buffer_FrameUnlock();
