// The vertex batch through which almost every draw flows, the built-in shaders, the current
// matrices and target clears.
//
// A drawer reserves vertices with VertexBuilder_AllocVerts and writes them in place. The batch
// goes on while the texture, primitive kind and vertex format stay the same and no render-state
// word is pending (RenderState_Manager.h); anything that would change how batched vertices look
// (texture, kind, format, a state word, a matrix, a render target, a shader) draws the batch
// first. Strips, line strips and fans are never extended. Batches live in a ring of dynamic
// vertex buffers: appended to without overwriting within a frame, reused (discarded) only when
// last used in an earlier frame, so the GPU never waits on a buffer it still reads.
//
// Where the device maps ordinary cached memory (llvmpipe, the recording back end), a batch is
// written straight into the mapped rest of its ring buffer, so every vertex is written once (a
// copy at draw time cost as much again as building the vertices); the batch then also ends
// where its buffer ends. Otherwise (a GPU driver may map uncached memory), and for fans, which
// are rewritten as triangle lists, the batch goes to one CPU memory that grows by powers of two
// and is copied when drawn. Either way the memory handed out is for writing: a drawer writes
// each vertex from its own values and never reads back what it wrote.
//
// Built-in vertex formats, named by their size in bytes (colour: red in the low byte):
//   16: x, y, z float; colour
//   24: u, v float; colour; x, y, z float
//   36: x, y, z; nx, ny, nz float; colour; u, v float
// A format value with bit 0x1000000 set is a user vertex format id.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/graphics/Matrix_Math.h"
#include "runner/graphics/state/RenderState_Manager.h"
#include "runner/runtime/kit/Script_Kit_Constants.h"

struct DeviceTexture;

enum PrimitiveKind : int32_t {
    PRIM_POINTLIST = int32_t(qn::pr_pointlist), PRIM_LINELIST = int32_t(qn::pr_linelist),
    PRIM_LINESTRIP = int32_t(qn::pr_linestrip), PRIM_TRIANGLELIST = int32_t(qn::pr_trianglelist),
    PRIM_TRIANGLESTRIP = int32_t(qn::pr_trianglestrip), PRIM_TRIANGLEFAN = int32_t(qn::pr_trianglefan),
    // Drawers' own kind, never a script's: four corners a quad (VertexBuilder_AllocQuads).
    PRIM_QUADLIST,
};
// The first three are the script constants' (matrix_view...), from the kit.
enum MatrixType : int {
    MATRIX_VIEW = int(qn::matrix_view),
    MATRIX_PROJECTION = int(qn::matrix_projection),
    MATRIX_WORLD = int(qn::matrix_world),
    MATRIX_WORLD_VIEW,
    MATRIX_WORLD_VIEW_PROJECTION
};

constexpr uint32_t VERTEX_FORMAT_USER_BIT = 0x1000000;
constexpr uint32_t VERTEX_BUILDER_MAX_VERTS = 16384;
constexpr uint32_t VERTEX_BUILDER_MIN_BUFFER = 0x90000;

struct Vertex16 { float x, y, z; uint32_t colour; };
struct Vertex24 { float u, v; uint32_t colour; float x, y, z; };
struct Vertex36 { float x, y, z, nx, ny, nz; uint32_t colour; float u, v; };

// The batch; public only for the inline fast path of VertexBuilder_AllocVerts.
struct VertexBatch {
    int32_t kind = -1;
    DeviceTexture* texture = nullptr;
    uint32_t format = 0;
    uint32_t vertexSize = 0;
    uint32_t count = 0;
    bool mustBreak = true;
    // What a request must match to continue the batch: BatchKey(kind, format) while the batch may
    // be extended, otherwise a key no request has.
    uint64_t continueKey = ~uint64_t{0};
    uint8_t* memory = nullptr;     // where vertex 0 of the batch goes
    uint32_t capacityVerts = 0;    // vertices that fit at `memory`
    // The CPU memory (fans, no device) and its size.
    uint8_t* cpuMemory = nullptr;
    uint32_t capacityBytes = 0;
    // The batch is written in place in ring buffer `ringEntry` from byte `ringOffset` (mapped).
    bool direct = false;
    int32_t ringEntry = -1;
    uint32_t ringOffset = 0;
    // Counters (statistics only).
    uint64_t allocations = 0, draws = 0, verticesDrawn = 0;
    uint32_t largestBatch = 0;
};
extern VertexBatch g_vertexBatch;

void* VertexBuilder_AllocVertsSlow(int32_t kind, DeviceTexture* texture, uint32_t format, uint32_t count);

constexpr uint64_t BatchKey(int32_t kind, uint32_t format) {
    return (uint64_t{format} << 32) | static_cast<uint32_t>(kind);
}

// Memory for `count` vertices of the format's size, continuing the batch when it can. Every
// sprite, glyph and tile comes through here: the test is one comparison of all that must match.
inline void* VertexBuilder_AllocVerts(int32_t kind, DeviceTexture* texture, uint32_t format, uint32_t count) {
    VertexBatch& b = g_vertexBatch;
    const uint32_t start = b.count;
    const uint64_t differs = (b.continueKey ^ BatchKey(kind, format)) |
                             (reinterpret_cast<uintptr_t>(b.texture) ^ reinterpret_cast<uintptr_t>(texture)) |
                             RenderState().Pending();
    if (differs == 0 && start + count <= b.capacityVerts) [[likely]] {
        ++b.allocations;
        b.count = start + count;
        return b.memory + static_cast<size_t>(start) * b.vertexSize;
    }
    return VertexBuilder_AllocVertsSlow(kind, texture, format, count);
}
// Memory for `quads` quads of four vertices each, the corners in order around the quad (drawn as
// the triangles 0-1-2 and 2-3-0, the same two a six-vertex list 0, 1, 2, 2, 3, 0 gives). A sprite
// costs four vertices instead of six, and the GPU shades each corner once. Quads batch with
// quads only.
inline void* VertexBuilder_AllocQuads(DeviceTexture* texture, uint32_t format, uint32_t quads) {
    return VertexBuilder_AllocVerts(PRIM_QUADLIST, texture, format, quads * 4);
}

// The texture stage a batch's texture is bound to: 0 with the built-in shaders, the current user
// shader's base-texture sampler otherwise (-1: the batch's texture is bound nowhere).
void VertexBuilder_SetBaseTextureStage(int32_t stage);
int32_t VertexBuilder_BaseTextureStage();

// Gives back the last `count` reserved vertices.
void VertexBuilder_UnallocVerts(uint32_t count);
inline uint32_t VertexBuilder_GetMaxVerts() { return VERTEX_BUILDER_MAX_VERTS; }
inline uint32_t VertexBuilder_GetMinBufferSize() { return VERTEX_BUILDER_MIN_BUFFER; }
// Draws what is batched, then sends changed render states (always, even with an empty batch).
void VertexBuilder_Flush();
// Next frame: the frame number advances, the batch is emptied.
void VertexBuilder_EndFrame();
// Makes the built-in programs (after releasing everything); false when one fails (reported).
bool VertexBuilder_CreateShaders();
// Releases the ring buffers and the programs.
void VertexBuilder_ReleaseAll();
// The device copy of a user vertex buffer (the vertex buffer code owns the buffers): its format,
// vertex size, flags (0x2: rewritten often) and size in bytes.
struct VertexBufferGPU {
    uint32_t format = 0;
    uint32_t vertexSize = 0;
    uint32_t flags = 0;
    uint32_t size = 0;
    uint32_t buffer = 0;  // the GPU layer's handle, 0 for none
};
// Makes the GPU buffer of `vertexCount` vertices of the format; false (reported) when it fails.
bool VertexBuffer_CreateGPU(VertexBufferGPU* copy, uint32_t format, uint32_t vertexCount, uint32_t flags);
// Writes min(bytes, size) bytes from the start; nothing without a buffer.
void VertexBuffer_UpdateGPU(VertexBufferGPU* copy, const void* data, uint32_t bytes);
void VertexBuffer_ReleaseGPU(VertexBufferGPU* copy);
inline bool VertexBuffer_IsGPUValid(const VertexBufferGPU*) { return true; }
// Flushes the batch, binds the texture to the batch stage and draws `count` vertices of the
// copy from byte `offset`.
void VertexBuilder_SubmitBuffer(int32_t kind, uint32_t count, uint32_t offset, uint32_t format,
                                DeviceTexture* texture, VertexBufferGPU* copy);
// Whether a user buffer of this kind can be drawn straight from its device copy (not a fan).
inline bool VertexBuilder_CanDrawDirect(int32_t kind) { return kind != PRIM_TRIANGLEFAN; }
inline bool VertexFormat_HasPositionAndColour(uint32_t elementMask) { return (elementMask & 6) == 6; }
// Counters for tests and statistics.
uint64_t VertexBuilder_DrawCount();
uint32_t VertexBuilder_RingSize();
uint64_t VertexBuilder_FrameNumber();

// The current matrices. Matrix_Set does nothing without a device; it flushes, stores and
// recomputes world-view and world-view-projection. Matrix_SetAndMarkView also sets the
// view-changed flag, device or not.
void Matrix_Get(int type, Matrix* out);
void Matrix_Set(int type, const Matrix& m);
void Matrix_SetAndMarkView(int type, const Matrix& m);
void Matrix_SetViewProjWorld(const Matrix* world, const Matrix* view, const Matrix* projection);
// Start-up and tests: every current matrix to the identity, device or not.
void Matrix_ResetAll();

// Clears the current target: flag 0x1 colour (to the colour word's bytes R, G, B, A), flag 0x2
// depth to 1 and stencil to 0 (or, inside a smaller viewport, depth to `depth`). Inside a
// viewport smaller than the target only the viewport changes.
void Display_Clear(uint32_t colour, float depth, uint32_t flags);
// Whether a fill of the whole viewport with `colour` (R, G, B, A bytes) through the built-in
// shaders, in the render state of the next draw, writes exactly what a colour clear writes: no
// user shader, solid and unculled, no depth or stencil test, fog or colour mask, an alpha test it
// passes, and blending off or, for an opaque colour, one that keeps the source.
bool Display_FillIsAClear(uint32_t colour);
