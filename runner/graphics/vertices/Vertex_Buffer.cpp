/*
 * Keeps the vertex buffers in a table whose slot numbers are their ids, and carries each one from
 * filling to drawing. Begin picks a format and empties the buffer, CheckWrite makes room for a
 * vertex, WriteElement places its parts, and End marks the contents as finished. Submit then
 * copies the vertices into the batch in pieces, or, once Freeze has moved them to a device copy,
 * draws from that copy. The table and its hooks are shared state with no locking here.
 */
#include "runner/graphics/vertices/Vertex_Buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runner/graphics/textures/Draw_TextureSeam.h"
#include "runner/graphics/vertices/Vertex_Format.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"

namespace {

// Owns the buffers it points to. A slot's position is the id handed out, so entries are never
// shifted while buffers live.
struct VertexBufferTable {
    std::vector<VertexBuffer*> slots;  // grows to 32, then doubles; empty slots are null
    VertexBufferHooks hooks;
};
VertexBufferTable g_vertexBufferTable;

// Keeps the inline lookup's view in step with the table after it grows or empties.
void PublishVertexBufferSlots() { g_vertexBufferSlots = {g_vertexBufferTable.slots.data(), static_cast<uint32_t>(g_vertexBufferTable.slots.size())}; }

void FreeVertexBuffer(VertexBuffer* vb) {
    // The data comes from calloc or realloc and so goes back through free; a frozen buffer has
    // null here, which free ignores.
    std::free(vb->data);
    VertexBuffer_ReleaseGPU(&vb->deviceCopy);
    delete vb;
}

bool VertexUserShaderActive() {
    const VertexBufferHooks& hooks = g_vertexBufferTable.hooks;
    // With no hook set this answers false, and Submit then insists on position and colour.
    return hooks.userShaderActive != nullptr && hooks.userShaderActive();
}

// How many vertices one piece of a list of this kind may hold (a whole number of primitives), or
// 0 for a kind that cannot be cut (strips and fans).
uint32_t VertexPieceUnit(int32_t kind) {
    switch (kind) {
        case PRIM_POINTLIST: return 1;
        case PRIM_LINELIST: return 2;
        case PRIM_TRIANGLELIST: return 3;
        default: return 0;
    }
}

void CopyVerticesIntoBatch(int32_t kind, DeviceTexture* texture, uint32_t formatId, const uint8_t* from, uint32_t count,
                   uint32_t stride) {
    void* to = VertexBuilder_AllocVerts(kind, texture, formatId, count);
    // When no room is given, this piece is dropped silently and the caller goes on with the next.
    if (to != nullptr) std::memcpy(to, from, size_t{count} * stride);
}

}  // namespace

// Holds a raw pointer into the slots vector, so it is stale after any resize until
// PublishVertexBufferSlots runs.
VertexBufferSlots g_vertexBufferSlots;

// ---- the table ----

int32_t VertexBuffer_Create(uint32_t capacity, const char* name) {
    // At least one byte is asked for, since calloc may answer null for zero and that would look
    // like a failure. Allocating before touching the table leaves it unchanged on failure.
    auto* data = static_cast<uint8_t*>(std::calloc(std::max<uint32_t>(capacity, 1), 1));
    if (data == nullptr) {
        Error_Report("%s: could not create vertex buffer", name);
        return -1;
    }
    auto& slots = g_vertexBufferTable.slots;
    // The lowest empty slot is taken, so the id of a deleted buffer is given out again.
    auto free = std::find(slots.begin(), slots.end(), nullptr);
    if (free == slots.end()) {
        // Resizing invalidates the iterator, so the first new slot is found from the old size: a
        // full table of 32 grows to 64 and the new id is 32.
        const size_t old = slots.size();
        slots.resize(old == 0 ? 32 : old * 2, nullptr);
        free = slots.begin() + static_cast<ptrdiff_t>(old);
        PublishVertexBufferSlots();
    }
    auto* vb = new VertexBuffer;
    vb->data = data;
    vb->capacity = capacity;
    *free = vb;
    return static_cast<int32_t>(free - slots.begin());
}

bool VertexBuffer_Delete(int32_t id) {
    VertexBuffer* vb = VertexBuffer_Find(id);
    if (vb == nullptr) return false;
    FreeVertexBuffer(vb);
    // The slot is emptied, not erased, so the other ids keep their meaning.
    g_vertexBufferTable.slots[static_cast<size_t>(id)] = nullptr;
    return true;
}

void VertexBuffer_DeleteAll() {
    // Taken by reference so that the null below reaches the slot itself.
    for (VertexBuffer*& vb : g_vertexBufferTable.slots) {
        if (vb != nullptr) FreeVertexBuffer(vb);
        vb = nullptr;
    }
    g_vertexBufferTable.slots.clear();
    PublishVertexBufferSlots();
}

void VertexBuffer_ReleaseDeviceCopies() {
    // The buffers keep their slots and ids; only what they hold on the device is released.
    for (VertexBuffer* vb : g_vertexBufferTable.slots) {
        if (vb != nullptr) VertexBuffer_ReleaseGPU(&vb->deviceCopy);
    }
}

// ---- writing ----

bool VertexBuffer_Reserve(VertexBuffer* vb, uint32_t bytes) {
    if (vb->data == nullptr) return false;
    // Summed in 64 bits so it cannot wrap. With capacity 100, length 90 and 24 more bytes, 114 are
    // needed and one step grows to 100 + 50 + 24 = 174.
    const uint64_t needed = uint64_t{vb->length} + bytes;
    if (vb->capacity >= needed) return true;
    // Half as much again plus the vertex, as many times as it takes for an element larger than
    // the vertex (unchecked writers called out of turn).
    uint64_t grown = vb->capacity;
    while (grown < needed) grown = grown + grown / 2 + bytes;
    // Capacity is a 32-bit field, so growth stops at its maximum; the next line refuses if even
    // that is too small.
    if (grown > UINT32_MAX) grown = UINT32_MAX;
    if (grown < needed) return false;
    // The result goes into a separate pointer, so on failure the old block is still owned and
    // intact.
    auto* data = static_cast<uint8_t*>(std::realloc(vb->data, grown));
    if (data == nullptr) return false;
    // realloc leaves the added bytes undefined; clearing them keeps the rule that unwritten
    // capacity reads as zero.
    std::memset(data + vb->capacity, 0, grown - vb->capacity);
    vb->data = data;
    vb->capacity = static_cast<uint32_t>(grown);
    return true;
}

bool VertexBuffer_Begin(int32_t id, int32_t formatId) {
    VertexBuffer* vb = VertexBuffer_Find(id);
    if (vb == nullptr || vb->frozen) {
        Error_Report("Illegal vertex buffer specified");
        return false;
    }
    const VertexFormat* format = VertexFormat_Find(static_cast<uint32_t>(formatId));
    if (format == nullptr) {
        Error_Report("Illegal vertex format specified");
        return false;
    }
    // Refilling restarts at byte 0 but keeps the allocated memory and does not clear old bytes.
    // formatId stays as it was until End.
    vb->writtenMask = 0;
    vb->length = 0;
    vb->vertexCount = 0;
    vb->elementsInVertex = 0;
    vb->elementCount = static_cast<uint32_t>(format->elements.size());
    vb->writingFormatId = formatId;
    vb->writingStride = static_cast<uint32_t>(format->stride);
    return true;
}

bool VertexBuffer_End(int32_t id) {
    VertexBuffer* vb = VertexBuffer_Find(id);
    if (vb == nullptr || vb->frozen) {
        Error_Report("Illegal vertex buffer specified.");
        return false;
    }
    // A nonzero mask means some, but not all, elements of the current vertex are written; the
    // builder then stays open.
    if (vb->writtenMask != 0) {
        Error_Report("Must finish writing vertex before end.");
        return false;
    }
    vb->formatId = vb->writingFormatId;
    vb->writingFormatId = -1;
    vb->writingStride = 0;
    return true;
}

VertexBuffer* VertexBuffer_CheckWrite(int32_t id) {
    VertexBuffer* vb = VertexBuffer_Find(id);
    if (vb == nullptr || vb->frozen) {
        Error_Report("VERTEX BUILDER: Illegal vertex buffer specified.");
        return nullptr;
    }
    if (vb->writingFormatId == -1) {
        Error_Report("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
        return nullptr;
    }
    // An empty mask marks the start of a vertex. Room for the whole stride is made once here, so
    // its later elements need no growth.
    if (vb->writtenMask == 0) {
        if (const VertexFormat* format = VertexFormat_Find(static_cast<uint32_t>(vb->writingFormatId))) {
            // Growth failing leaves the vertex unplaced; WriteElement then finds no room.
            VertexBuffer_Reserve(vb, static_cast<uint32_t>(format->stride));
        }
    }
    return vb;
}

bool VertexBuffer_WriteElement(VertexBuffer* vb, int32_t usage, int32_t type, const char* name, const void* bytes) {
    const VertexFormat* format = VertexFormat_Find(static_cast<uint32_t>(vb->writingFormatId));
    if (format == nullptr) {
        Error_Report("VERTEX BUILDER: vertex format invalid\n\n");
        return false;
    }
    const VertexFormatElement* found = nullptr;
    bool present = false;
    for (const VertexFormatElement& e : format->elements) {
        // A usage of 0 matches on type alone. With two texcoords of the same type, the first call
        // takes the first and the next call the second, because written ones are passed over by
        // their bit.
        if (e.type != type || (usage != 0 && e.usage != usage)) continue;
        present = true;
        if ((vb->writtenMask & e.bit) == 0) {
            found = &e;
            break;
        }
    }
    if (found == nullptr) {
        Error_Report(present ? "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"
                             : "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
        return false;
    }
    const uint32_t size = static_cast<uint32_t>(VertexElementType_Size(type));
    // Tests room for the whole vertex, not just this element, since elements are placed by offset
    // and may be written in any order.
    if (uint64_t{vb->length} + static_cast<uint32_t>(format->stride) > vb->capacity) {
        // Only when the memory for the vertex could not be had: nothing is written.
        Error_Report("VERTEX BUILDER: Illegal vertex buffer specified.");
        return false;
    }
    // Out-of-order writes are only warned about, once for each earlier element still missing; the
    // offset puts the data in the right place anyway.
    if (usage != 0) {
        for (const VertexFormatElement* e = format->elements.data(); e != found; ++e) {
            if ((vb->writtenMask & e->bit) == 0) {
                MainConsole->Printf("warning - %s - vertex buffer is being filled out of order, should be filled in same "
                                    "order as format declaration\n",
                                    name);
            }
        }
    }
    vb->writtenMask |= found->bit;
    // length stays at the start of the current vertex until it is complete: at length 48, an
    // element with offset 12 goes to byte 60.
    std::memcpy(vb->data + vb->length + found->offset, bytes, size);
    if (vb->writtenMask == format->fullMask) {
        vb->writtenMask = 0;
        ++vb->vertexCount;
        vb->length += static_cast<uint32_t>(format->stride);
    }
    return true;
}

// ---- drawing ----

DeviceTexture* VertexBuffer_ResolveTexture(intptr_t value) {
    const DrawTextureHooks& hooks = Draw_TextureHooks();
    if (value == -1) return nullptr;
    // The value is tried as a page id first, and only then as a handle to a texture entry, whose
    // page is looked up below.
    if (hooks.requestPage != nullptr && hooks.requestPage(int64_t(value))) {
        return hooks.pageTexture != nullptr ? hooks.pageTexture(int32_t(value)) : nullptr;
    }
    const TexturePageEntry* entry = hooks.entryFromHandle != nullptr ? hooks.entryFromHandle(value) : nullptr;
    if (entry == nullptr || hooks.pageTexture == nullptr) return nullptr;
    return hooks.pageTexture(TexturePageEntry_Word(entry, TPE_PAGE));
}

uint32_t VertexBuffer_PieceSize(int32_t kind, uint32_t count, uint32_t stride) {
    if (stride == 0) return 0;
    // Strictly below both limits the vertices go as one piece, which is the only way a strip or
    // fan can be drawn.
    if (uint64_t{count} * stride < VertexBuilder_GetMinBufferSize() && count < VertexBuilder_GetMaxVerts()) return count;
    const uint32_t unit = VertexPieceUnit(kind);
    if (unit == 0) return 0;
    const uint32_t piece = std::min(VertexBuilder_GetMinBufferSize() / stride, VertexBuilder_GetMaxVerts());
    // Rounded down so no primitive is split. If the limits were 1000 bytes and 500 vertices, a
    // triangle list of stride 24 would get 41, cut to 39; 99 vertices then go as 39, 39 and 21.
    return piece - piece % unit;
}

void VertexBuffer_Submit(VertexBuffer* vb, int32_t kind, DeviceTexture* texture) {
    if (vb == nullptr) return;
    const uint32_t formatId = static_cast<uint32_t>(vb->formatId);
    if (vb->frozen) {
        // Fans cannot be drawn from a device copy, and the data they would need is gone.
        if (VertexBuilder_CanDrawDirect(kind)) {
            VertexBuilder_SubmitBuffer(kind, vb->vertexCount, 0, formatId, texture, &vb->deviceCopy);
        }
        return;
    }
    const VertexFormat* format = VertexFormat_Find(formatId);
    if (format == nullptr) {
        Error_Report("vertex_submit: vertex format invalid");
        return;
    }
    if (!VertexUserShaderActive() && !VertexFormat_HasPositionAndColour(format->usageMask)) {
        Error_Report("vertex_submit: vertex format not supported by fixed function emulation (at a minimum you need "
                     "position and colour)");
        return;
    }
    const uint32_t stride = static_cast<uint32_t>(format->stride);
    if (stride == 0 || vb->data == nullptr) return;
    // The complete vertices that are in memory (unchecked writers out of turn can count more).
    const uint32_t count = std::min(vb->vertexCount, vb->length / stride);
    if (count == 0) return;
    const uint32_t piece = VertexBuffer_PieceSize(kind, count, stride);
    if (piece == 0) {
        DebugConsole->Printf("%s", "vertex_submit()::size exceeds maximum allowable size\n");
        return;
    }
    const uint8_t* data = vb->data;
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(count - done, piece);
        CopyVerticesIntoBatch(kind, texture, formatId, data + size_t{done} * stride, n, stride);
        done += n;
    }
}

int32_t VertexBuffer_Freeze(VertexBuffer* vb) {
    if (vb == nullptr || vb->frozen || vb->data == nullptr) return -1;
    VertexBufferGPU& copy = vb->deviceCopy;
    // A device buffer of no bytes cannot be made (as on the devices the format comes from).
    if (!VertexBuffer_CreateGPU(&copy, static_cast<uint32_t>(vb->formatId), vb->vertexCount, 0) || copy.size == 0) {
        // Also run when creation succeeded with a size of 0, so no device copy is left on a buffer
        // that stays unfrozen.
        VertexBuffer_ReleaseGPU(&copy);
        return -1;
    }
    if (vb->length >= copy.size) {
        VertexBuffer_UpdateGPU(&copy, vb->data, copy.size);
    } else {
        // Vertices counted beyond the bytes written (unchecked writers out of turn) read zeros.
        std::vector<uint8_t> padded(copy.size, 0);
        std::memcpy(padded.data(), vb->data, vb->length);
        VertexBuffer_UpdateGPU(&copy, padded.data(), copy.size);
    }
    // From here Begin, End and CheckWrite refuse the buffer, and Submit draws from the device
    // copy, as the data in memory is given up.
    vb->frozen = true;
    std::free(vb->data);
    vb->data = nullptr;
    return 0;
}

void VertexBuffer_SetHooks(const VertexBufferHooks& hooks) { g_vertexBufferTable.hooks = hooks; }
