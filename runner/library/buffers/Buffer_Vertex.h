// Copies between vertex buffers and buffers. Vertex buffers belong to graphics; until it exists,
// the default services know no vertex buffer, so every call reports "Specified vertex buffer
// doesn't exist." (or "Illegal Vertex Buffer Index") and makes nothing.
#pragma once

#include <cstdint>

struct VertexBufferView {
    const uint8_t* data;
    int64_t dataLength;
    int32_t vertexCount;
    int32_t stride;  // bytes per vertex; 0 or less when the format cannot be found
    bool hasFormat;
    bool frozen;
};

struct BufferVertexServices {
    // Fills the view; false when there is no such vertex buffer.
    bool (*view)(int32_t vertexBuffer, VertexBufferView* out);
};
void Buffer_SetVertexServices(const BufferVertexServices* services);

// buffer_create_from_vertex_buffer, _ext and buffer_copy_from_vertex_buffer; answer the new index or -1.
int32_t BufferVertex_Create(int32_t vertexBuffer, int32_t type, int32_t alignment);
int32_t BufferVertex_CreateExt(int32_t vertexBuffer, int32_t type, int32_t alignment, int32_t first, int32_t count);
void BufferVertex_CopyInto(int32_t vertexBuffer, int32_t first, int32_t count, int32_t destination, int32_t offset);
