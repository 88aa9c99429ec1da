// Script vertex buffers: growable blocks of vertices in a user vertex format (Vertex_Format.h),
// written one element at a time, drawn through the vertex batch, or frozen into a device copy.
//
// A buffer is written between vertex_begin and vertex_end. Two sets of writers exist. The
// checked ones validate every call and place each element at its declared offset, completing a
// vertex when every element of the format is in. The unchecked ones (release mode) append the
// element's bytes at the end and count a vertex every `element count` elements; they trust the
// script to call them in declaration order, but they still never write outside the buffer's
// memory: a buffer that is missing, frozen or not begun takes nothing, and the room made before
// an element is at least the larger of the element and the vertex.
//
// Only ids are kept of formats, never pointers: a format deleted while a buffer uses it is found
// missing and reported, not read after it was freed.
//
// Drawing copies the raw bytes into the batch (no per-vertex work), in pieces when a buffer is
// larger than one reservation (VERTEX_BUILDER_MAX_VERTS vertices, VERTEX_BUILDER_MIN_BUFFER
// bytes); only lists can be cut into pieces. A frozen buffer is drawn straight from its device
// copy with one device call. The vertices drawn are the complete ones that are really in memory:
// the bytes of a partly written last vertex are not drawn.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/graphics/vertices/Vertex_Builder.h"

struct DeviceTexture;

struct VertexBuffer {
    uint8_t* data = nullptr;        // null once frozen
    uint32_t capacity = 0;          // bytes allocated at `data` (kept after freezing)
    uint32_t length = 0;            // bytes written
    uint32_t elementsInVertex = 0;  // unchecked writers: elements written into the current vertex
    uint32_t elementCount = 0;      // elements per vertex of the format being written
    uint32_t writtenMask = 0;       // checked writers: bits of the elements written into the current vertex
    uint32_t vertexCount = 0;       // complete vertices
    bool frozen = false;
    int32_t writingFormatId = -1;   // the format given to vertex_begin; -1 when not writing
    int32_t formatId = -1;          // the format of the finished data; -1 until the first vertex_end
    uint32_t writingStride = 0;     // the writing format's stride, for the unchecked writers
    VertexBufferGPU deviceCopy;     // frozen buffers only
};

// ---- the table ----
// Capacity in bytes (zero-filled). The new id (lowest free slot), or -1 when the memory cannot be
// had (reported with `name`, the built-in's name).
int32_t VertexBuffer_Create(uint32_t capacity, const char* name);
// The slots of the buffer table, indexed by id (empty slots null); public only for the inline
// VertexBuffer_Find, which every writer calls.
struct VertexBufferSlots {
    VertexBuffer** slots = nullptr;
    uint32_t count = 0;
};
extern VertexBufferSlots g_vertexBufferSlots;
// The buffer at the id, or null.
inline VertexBuffer* VertexBuffer_Find(int32_t id) {
    return static_cast<uint32_t>(id) < g_vertexBufferSlots.count ? g_vertexBufferSlots.slots[id] : nullptr;
}
// Frees the buffer and its device copy and empties the slot; false when the slot is empty.
bool VertexBuffer_Delete(int32_t id);
// Game shutdown and tests: every buffer goes.
void VertexBuffer_DeleteAll();
// Graphics shutdown: device copies go; records, frozen flags and counts stay. A frozen buffer
// whose copy is gone draws nothing.
void VertexBuffer_ReleaseDeviceCopies();

// ---- writing; the messages are reported here ----
bool VertexBuffer_Begin(int32_t id, int32_t formatId);
bool VertexBuffer_End(int32_t id);
// The checked writers' common checks: the buffer that may be written, grown for a new vertex,
// or null (reported).
VertexBuffer* VertexBuffer_CheckWrite(int32_t id);
// Stores `bytes` (the type's size) in the first unwritten element of the type and usage (usage 0:
// any usage), warning about earlier elements still missing, and completes the vertex when all are
// in; false (reported) when the format has no such element free. `name` names the writer.
bool VertexBuffer_WriteElement(VertexBuffer* vb, int32_t usage, int32_t type, const char* name, const void* bytes);

// Grows the buffer so that `bytes` more fit after its length; false when the memory cannot be had.
bool VertexBuffer_Reserve(VertexBuffer* vb, uint32_t bytes);

// The unchecked writers: `size` bytes appended at the end of the vertex data.
inline void VertexBuffer_AppendUnchecked(VertexBuffer* vb, const void* bytes, uint32_t size) {
    if (vb == nullptr || vb->writingFormatId == -1 || vb->frozen) [[unlikely]]
        return;
    const uint32_t room = vb->writingStride > size ? vb->writingStride : size;
    if (uint64_t{vb->capacity} < uint64_t{vb->length} + room) [[unlikely]] {
        if (!VertexBuffer_Reserve(vb, room)) return;
    }
    __builtin_memcpy(vb->data + vb->length, bytes, size);
    vb->length += size;
    if (++vb->elementsInVertex >= vb->elementCount) {
        ++vb->vertexCount;
        vb->elementsInVertex = 0;
    }
}

// ---- drawing ----
// The device texture a script texture value names: a texture page index (loaded at once), a
// page-entry handle, or -1 for none. Anything else draws untextured.
DeviceTexture* VertexBuffer_ResolveTexture(intptr_t value);
// How many vertices of `count` go into each reservation of the batch: all of them when they fit
// in one, else a whole number of primitives per piece; 0 when they cannot be cut (strips, fans).
uint32_t VertexBuffer_PieceSize(int32_t kind, uint32_t count, uint32_t stride);
// Draws the buffer as `kind` (PrimitiveKind) with the texture; the checks of the checked
// vertex_submit come before (VertexBuffer_CheckSubmit). Reports a missing format and a format the
// built-in programs cannot draw (no position or no colour) while no user shader is current.
void VertexBuffer_Submit(VertexBuffer* vb, int32_t kind, DeviceTexture* texture);
// Moves the data into a device copy and frees it: 0, or -1 when the copy cannot be made (the
// buffer is left as it was).
int32_t VertexBuffer_Freeze(VertexBuffer* vb);

// Whether a user shader is current: the shader code fills this at start. Until it does, none is,
// and buffers without position and colour are refused.
struct VertexBufferHooks {
    bool (*userShaderActive)() = nullptr;
};
void VertexBuffer_SetHooks(const VertexBufferHooks& hooks);

// Registers the vertex buffer built-ins with the checked writers (Function_VertexBuffer.cpp).
void VertexBuffer_RegisterBuiltins();
// Installs the unchecked writers, vertex_submit and vertex_freeze (checked false: release mode)
// or the checked ones again.
void VertexBuffer_SelectWriters(bool checked);
