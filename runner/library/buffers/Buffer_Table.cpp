// The buffer table and the runner-side operations on it.
//
// Slots are reserved under "Buffer_Alloc" (a creation on another thread, such as a network reader,
// must not take the same slot); a reserved slot holds a marker until its buffer is stored, so no
// lookup ever sees it. Lookups read the slot array without a lock: the array only grows while the
// frame lock is held by its owner, as the frame loop arranges.
#include "runner/library/buffers/Buffer_Table.h"

#include <pthread.h>

#include <cstring>

#include "runner/library/buffers/Buffer.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/support/Support_Mutex.h"

namespace {

using buffer_detail::g_length;
using buffer_detail::g_slots;
constexpr int32_t FIRST_TABLE_LENGTH = 32;
IBuffer* const RESERVED = buffer_detail::RESERVED_SLOT;

Mutex g_allocMutex;
Mutex g_frameMutex;
pthread_once_t g_locksOnce = PTHREAD_ONCE_INIT;
void MakeLocks() {
    Mutex_Create(&g_allocMutex, "Buffer_Alloc");
    Mutex_Create(&g_frameMutex, "g_pBufferMutex");
}
// Goes through pthread_once so that whichever thread comes first makes both locks, exactly once.
Mutex* AllocMutex() {
    pthread_once(&g_locksOnce, MakeLocks);
    return &g_allocMutex;
}

void Store(int32_t index, IBuffer* buffer) { g_slots[index] = buffer; }

void ReportIllegal(int32_t index) { Error_Report("Illegal Buffer Index %d", index); }

}  // namespace

// Scans from slot 0, so freed indices are used again, lowest first. When 32 slots are all taken,
// the answer is index 32 and the table becomes 64 long; QN_CALLOC leaves the added slots null,
// which means empty.
int32_t Buffer_AllocSlot() {
    MutexGuard lock(AllocMutex());
    for (int32_t i = 0; i < g_length; ++i) {
        if (g_slots[i] == nullptr) {
            // Marked while the lock is held, so the next caller's scan passes over this slot even
            // though no buffer is in it yet.
            g_slots[i] = RESERVED;
            return i;
        }
    }
    const int32_t index = g_length;
    const int32_t length = g_length == 0 ? FIRST_TABLE_LENGTH : g_length * 2;
    auto* slots = static_cast<IBuffer**>(QN_CALLOC(size_t(length) * sizeof(IBuffer*)));
    if (g_length > 0) std::memcpy(slots, g_slots, size_t(g_length) * sizeof(IBuffer*));
    QN_FREE(g_slots);
    g_slots = slots;
    g_length = length;
    g_slots[index] = RESERVED;
    return index;
}

// The store needs no allocation lock because the slot is already reserved for this caller. Until
// it happens, Buffer_Get answers null for the index.
int32_t Buffer_Claim(IBuffer* buffer) {
    const int32_t index = Buffer_AllocSlot();
    Store(index, buffer);
    return index;
}

// The object is built before a slot is claimed, so the reserved marker stays in the table just for
// the moment between the two steps of Buffer_Claim.
int32_t Buffer_Create(int32_t size, int32_t type, int32_t alignment) {
    IBuffer* buffer = nullptr;
    switch (type) {
        case BUFFER_FIXED:
        case BUFFER_GROW:
        case BUFFER_WRAP:
        case BUFFER_VBUFFER: buffer = new Buffer_Standard(size, type, alignment); break;
        case BUFFER_FAST: buffer = new Buffer_Fast(size, type, alignment); break;
        default:
            Error_Report("Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer");
            return -1;
    }
    return Buffer_Claim(buffer);
}

int32_t Buffer_CreateFromMemory(void* memory, int32_t size, bool owns, int32_t type, int32_t alignment) {
    IBuffer* buffer;
    if (type == BUFFER_FAST) {
        buffer = new Buffer_Fast(size, type, alignment);
        buffer->WriteRaw(eBuffer_U8, memory, size);
    } else {
        buffer = new Buffer_Standard(memory, size, type, alignment, owns);
    }
    // Marks the whole content as written. Save, Compress and Base64Encode work on the used size
    // and would otherwise see less than the memory given.
    buffer->m_usedSize = buffer->m_size;
    return Buffer_Claim(buffer);
}

// The slot is emptied before the delete, so a lookup made while the buffer is being destroyed
// finds nothing. buffer_delete checks the user count itself before it comes here.
void Buffer_Free(int32_t index) {
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) return;
    g_slots[index] = nullptr;
    delete buffer;
}

// Empty and reserved slots are skipped by the lookup in Buffer_Free. The slot array keeps its
// length, so later creations start again from index 0.
void Buffer_FreeAll() {
    for (int32_t i = 0; i < g_length; ++i) Buffer_Free(i);
}

// Indices rise through the loop, so the last live one seen is the highest; it is -1 when none is
// live. Either output may be null.
int32_t Buffer_CountLive(int32_t* highest, int32_t* length) {
    int32_t live = 0, top = -1;
    for (int32_t i = 0; i < g_length; ++i) {
        if (Buffer_Get(i) != nullptr) {
            ++live;
            top = i;
        }
    }
    if (highest != nullptr) *highest = top;
    if (length != nullptr) *length = g_length;
    return live;
}

// Buffer_Write comes here both when the index names no buffer and when the value could not be
// written in place, so the lookup is repeated to tell the two apart.
int32_t Buffer_WriteSlow(int32_t index, int32_t dataType, const RValue* value) {
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) [[unlikely]] {
        ReportIllegal(index);
        return -1;
    }
    return buffer->Write(dataType, value);
}

int32_t Buffer_WriteBytes(int32_t index, const void* bytes, int32_t count) {
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        ReportIllegal(index);
        return -1;
    }
    return buffer->WriteRaw(eBuffer_U8, bytes, count);
}

void Buffer_ReadSlow(int32_t index, int32_t dataType, RValue* result) {
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) [[unlikely]] {
        ReportIllegal(index);
        return;
    }
    // A failed read leaves its error code in the result as a real number. The kind is tested first
    // because val has a meaning just for that kind; then any such code is turned into 0, and the
    // past-end code is also reported.
    if (buffer->Read(dataType, result) != BUFFER_OK && RValue_Kind(result) == VALUE_REAL) {
        if (result->val == BUFFER_READ_PAST_END) {
            result->val = 0;
            Error_Report("Attempting to read from outside the buffer, returning 0");
        }
        result->val = 0;
    }
}

void Buffer_FrameLock() {
    // Called for its side effect: it makes both locks, so the frame lock exists before it is
    // taken. Buffer_FrameUnlock does not do this and must follow a Buffer_FrameLock.
    AllocMutex();
    Mutex_Lock(&g_frameMutex);
}

void Buffer_FrameUnlock() { Mutex_Unlock(&g_frameMutex); }
