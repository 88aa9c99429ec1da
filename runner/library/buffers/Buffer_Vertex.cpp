/*
 * Turns the vertices of a vertex buffer into bytes of a buffer, either a new one or an existing
 * one. Vertex buffers are reached through one replaceable service function, which fills a view
 * with the data pointer, vertex count and stride. Each entry point fetches the view, checks it,
 * cuts the vertex range to what exists and multiplies by the stride to get byte offsets for
 * IBuffer_CopyFromMemory. The view is used within the call and not kept.
 */
#include "runner/library/buffers/Buffer_Vertex.h"

#include <algorithm>

#include "runner/library/buffers/Buffer.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/runtime/errors/Error.h"

namespace {
bool NoVertexBuffer(int32_t, VertexBufferView*) { return false; }
BufferVertexServices g_services{&NoVertexBuffer};

// The checks the two create built-ins share; prefix names the built-in in the messages.
bool CheckSource(const char* prefix, int32_t vertexBuffer, int32_t alignment, VertexBufferView* v) {
    if (!g_services.view(vertexBuffer, v)) {
        Error_Report("%s: Specified vertex buffer doesn't exist.", prefix);
        return false;
    }
    if (v->frozen) {
        Error_Report("%s: Can't create buffer from frozen vertex buffer.", prefix);
        return false;
    }
    if (v->vertexCount <= 0 || !v->hasFormat) {
        Error_Report("%s: Can't create buffer from empty vertex buffer.", prefix);
        return false;
    }
    if (alignment < 1 || alignment > BUFFER_MAX_ALIGNMENT) {
        Error_Report("%s: Illegal alignment size", prefix);
        return false;
    }
    return true;
}

// Expects a checked range and a positive stride. With stride 24, first 10 and count 100, it makes
// a 2400-byte buffer and copies from byte 240 of the vertex data.
int32_t MakeFrom(const VertexBufferView& v, int32_t type, int32_t alignment, int64_t first, int64_t count) {
    // Multiplied in 64 bits, so a size too large for a buffer is seen and refused instead of
    // wrapping.
    const int64_t bytes = count * v.stride;
    if (bytes > INT32_MAX) return -1;
    const int32_t index = Buffer_Create(int32_t(bytes), type, alignment);
    IBuffer* buffer = Buffer_Get(index);
    // An unknown type ends here too: Buffer_Create reports it and answers -1, for which Buffer_Get
    // gives null.
    if (buffer == nullptr) {
        Error_Report("buffer_create_from_vertex_buffer: Error occurred created buffer");
        return -1;
    }
    // Neither growth nor ring wrapping is asked for, because the buffer was made with exactly this
    // many bytes.
    IBuffer_CopyFromMemory(buffer, v.data, v.dataLength, first * v.stride, bytes, 0, false, false, false);
    return index;
}
}  // namespace

// Copies the structure, so the caller need not keep it. Null brings back the default that knows no
// vertex buffer, which keeps view callable.
void Buffer_SetVertexServices(const BufferVertexServices* services) {
    g_services = services != nullptr ? *services : BufferVertexServices{&NoVertexBuffer};
}

int32_t BufferVertex_Create(int32_t vertexBuffer, int32_t type, int32_t alignment) {
    VertexBufferView v{};
    if (!CheckSource("buffer_create_from_vertex_buffer", vertexBuffer, alignment, &v)) return -1;
    if (v.stride <= 0) return -1;
    return MakeFrom(v, type, alignment, 0, v.vertexCount);
}

int32_t BufferVertex_CreateExt(int32_t vertexBuffer, int32_t type, int32_t alignment, int32_t first, int32_t count) {
    VertexBufferView v{};
    if (!CheckSource("buffer_create_from_vertex_buffer_ext", vertexBuffer, alignment, &v)) return -1;
    if (count <= 0) {
        Error_Report("buffer_create_from_vertex_buffer_ext: Specified number of verts invalid.");
        return -1;
    }
    if (first < 0 || first >= v.vertexCount) {
        Error_Report("buffer_create_from_vertex_buffer_ext: Specified start vertex out of range.");
        return -1;
    }
    if (v.stride <= 0) {
        Error_Report("buffer_create_from_vertex_buffer_ext: vertex format is invalid.");
        return -1;
    }
    // A count past the end is shortened, not refused: of 100 vertices, first 90 with count 50
    // takes 10.
    return MakeFrom(v, type, alignment, first, std::min(count, v.vertexCount - first));
}

void BufferVertex_CopyInto(int32_t vertexBuffer, int32_t first, int32_t count, int32_t destination, int32_t offset) {
    VertexBufferView v{};
    if (!g_services.view(vertexBuffer, &v)) {
        Error_Report("buffer_copy_from_vertex_buffer: Illegal Vertex Buffer Index");
        return;
    }
    if (v.frozen) {
        Error_Report("buffer_copy_from_vertex_buffer: Can't copy from frozen vertex buffer.");
        return;
    }
    if (v.vertexCount <= 0 || !v.hasFormat) {
        Error_Report("buffer_copy_from_vertex_buffer: Can't copy from empty vertex buffer.");
        return;
    }
    if (count <= 0) {
        Error_Report("buffer_copy_from_vertex_buffer: Specified number of verts invalid.");
        return;
    }
    if (first < 0 || first >= v.vertexCount) {
        Error_Report("buffer_copy_from_vertex_buffer: Specified start vertex out of range.");
        return;
    }
    count = std::min(count, v.vertexCount - first);
    if (v.stride <= 0) {
        Error_Report("buffer_copy_from_vertex_buffer: vertex format is invalid.");
        return;
    }
    // The destination is looked up after the vertex checks, so when both are wrong the vertex
    // buffer's message is the one reported.
    IBuffer* target = Buffer_Get(destination);
    if (target == nullptr) {
        Error_Report("buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index");
        return;
    }
    // The offset is in bytes of the target, while first and count are in vertices.
    IBuffer_CopyFromMemory(target, v.data, v.dataLength, int64_t(first) * v.stride, int64_t(count) * v.stride, offset,
                           target->m_type == BUFFER_GROW || target->m_size == 0, target->m_type == BUFFER_WRAP, false);
}
