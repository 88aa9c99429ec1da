/*
 * Gathers the vertices of many small draws into one open batch and sends it to the device in a
 * single draw. A request the batch cannot take reaches VertexBuilder_AllocVertsSlow, which flushes
 * and opens a new batch in a mapped ring buffer or in CPU memory; VertexBuilder_Flush draws the
 * batch and empties it. g_vertexBatch describes the open batch, g_builder the ring, frame number
 * and matrices. State that affects batched vertices must change only after a flush, as the matrix
 * setters do. VertexBuilder_EndFrame must run every frame, or no used ring buffer becomes free
 * again.
 */
#include "runner/graphics/vertices/Vertex_Builder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <vector>

#include "runner/graphics/shaders/Builtin_Shaders.h"
#include "runner/graphics/state/Device_StateManager.h"
#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/shaders/Shader_Table.h"
#include "runner/graphics/vertices/Vertex_Format.h"
#include "runner/runtime/errors/Console.h"

VertexBatch g_vertexBatch;

namespace {

// One ring buffer, filled from the front. The GPU may still be reading vertices below writeOffset,
// so new data goes at or above it until the whole buffer is discarded.
struct DynamicVertexBuffer {
    gpu::Handle buffer = 0;
    uint32_t writeOffset = 0;
    uint32_t size = 0;
    // Frame number of the last use. The 0 of a new entry is earlier than the starting frame 1, so
    // it does not count as in use.
    uint64_t lastUse = 0;
};

struct BuilderState {
    // Refer to entries by index across calls: ChooseBuffer may push a new one, which can move them
    // all and leave pointers dangling.
    std::vector<DynamicVertexBuffer> ring;  // in creation order
    int current = -1;
    uint64_t frame = 1;
    // Indexed by MatrixType. The last two are products of the other three and must be recomputed
    // when one of those changes.
    Matrix matrices[5] = {Matrix_Identity(), Matrix_Identity(), Matrix_Identity(), Matrix_Identity(), Matrix_Identity()};
    int32_t baseTextureStage = 0;
};
BuilderState g_builder;

void BindBatchTexture(DeviceTexture* texture) {
    if (g_builder.baseTextureStage >= 0) DeviceTexture_BindStage(g_builder.baseTextureStage, texture);
}

constexpr uint64_t VERTEX_BUILDER_START_BYTES = 1u << 18;
// A batch written in place starts in the current ring buffer only while this much is left in
// it; the batch ends where the buffer ends, and a short rest would cut the next batch short.
constexpr uint32_t DIRECT_MIN_ROOM = 64 * 1024;

// Smallest power of two not below v: 264000 gives 524288, and 0 or 1 gives 1. The result is 32
// bits wide, so v may be at most 2^31.
uint32_t NextPowerOfTwo(uint64_t v) {
    uint64_t p = 1;
    while (p < v) p <<= 1;
    return static_cast<uint32_t>(p);
}

// Bytes per vertex; never 0, as the sizes divide room into vertices.
uint32_t VertexSizeOf(uint32_t format) {
    if (format & VERTEX_FORMAT_USER_BIT) {
        const VertexFormat* user = VertexFormat_Find(format);
        if (user == nullptr) {
            MainConsole->Printf("Invalid vertex format: 0x%x\n", format);
            return 1;
        }
        return user->stride > 0 ? static_cast<uint32_t>(user->stride) : 1;
    }
    return format;
}

// The ring entry the next `bytes` go to, and where in it; -1 when none can be had.
int ChooseBuffer(uint32_t bytes, uint32_t vertexSize, uint32_t* offset) {
    // Tries the rest of the current buffer, then another one not used in this frame, then makes a
    // new one. It changes neither `current` nor the entry's offsets; the caller does that once it
    // takes the buffer.
    auto& ring = g_builder.ring;
    if (g_builder.current >= 0) {
        DynamicVertexBuffer& entry = ring[g_builder.current];
        // Rounds up to a whole number of vertices, since the previous batch may have had another
        // vertex size: after 64 bytes of 16-byte vertices, a 24-byte format starts at (64 + 23) /
        // 24 * 24 = 72.
        const uint32_t aligned = (entry.writeOffset + vertexSize - 1) / vertexSize * vertexSize;
        if (static_cast<uint64_t>(aligned) + bytes <= entry.size) {
            *offset = aligned;
            return g_builder.current;
        }
        const int n = static_cast<int>(ring.size());
        // Starts behind the current entry and wraps round, so with three buffers and current 2 it
        // looks at 0, then 1. An entry used in this frame is passed over, because starting again
        // at offset 0 would discard vertices drawn from it.
        for (int step = 1; step < n; ++step) {
            const int i = (g_builder.current + step) % n;
            if (ring[i].size >= bytes && ring[i].lastUse + 1 <= g_builder.frame) {
                *offset = 0;
                return i;
            }
        }
    }
    gpu::Device* device = Display_Gpu();
    // Rounding down to whole vertices cannot make the buffer too small: a request above the
    // minimum is already a multiple of the vertex size. For 20-byte vertices the minimum of 589824
    // becomes 589820.
    const uint32_t size = std::max(bytes, VERTEX_BUILDER_MIN_BUFFER) / vertexSize * vertexSize;
    DynamicVertexBuffer entry;
    entry.buffer = device->CreateVertexBuffer(size, true);
    if (entry.buffer == 0) {
        Display_CheckResult(gpu::Status::Failed, "GR_D3D_Device->CreateBuffer", __FILE__, __LINE__);
        return -1;
    }
    entry.size = size;
    ring.push_back(entry);
    *offset = 0;
    return static_cast<int>(ring.size() - 1);
}

// The batch goes to memory the CPU only writes and the GPU reads: large copies use streaming
// stores, which do not read the destination into the cache first (a third of the traffic).
void CopyToGpu(uint8_t* out, const uint8_t* in, size_t bytes) {
    if (bytes < 64 * 1024) {
        std::memcpy(out, in, bytes);
        return;
    }
    // Bytes up to the next 16-byte boundary of the destination, which the streaming stores
    // require: an address ending in 4 gives 12, an aligned one 0. The source may stay unaligned,
    // as it is read with loadu.
    const size_t head = (16 - (reinterpret_cast<uintptr_t>(out) & 15)) & 15;
    std::memcpy(out, in, head);
    out += head, in += head, bytes -= head;
    const size_t blocks = bytes / 64;
    for (size_t i = 0; i < blocks; ++i, out += 64, in += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(out), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + 48), d);
    }
    // Streaming stores are weakly ordered; the fence makes them visible before any later store,
    // and so before the buffer is unmapped and drawn.
    _mm_sfence();
    std::memcpy(out, in, bytes % 64);
}

// Whether every vertex of a batch is white and opaque, so that it can draw without its colour.
// Read once at draw time from what the drawers wrote (cached memory either way: the CPU copy, or
// a ring buffer mapped in place only where the device maps cached memory), stopping at the first
// block that is not: a few nanoseconds a sprite beside the rasteriser's per-triangle work.
VertexColours ColoursOf(const uint8_t* vertices, uint32_t count, uint32_t format) {
    if (format != 24 || count == 0) return VertexColours::Mixed;
    constexpr uint32_t WHITE = 0xFFFFFFFFu;
    constexpr uint32_t BLOCK = 64;
    const auto* v = reinterpret_cast<const Vertex24*>(vertices);
    for (uint32_t start = 0; start < count; start += BLOCK) {
        uint32_t all = WHITE;
        const uint32_t end = std::min(count, start + BLOCK);
        // The AND keeps all its bits only if every colour has them all: a single 0xFEFFFFFF, white
        // but not quite opaque, clears one and ends the scan after its block.
        for (uint32_t i = start; i < end; ++i) all &= v[i].colour;
        if (all != WHITE) return VertexColours::Mixed;
    }
    return VertexColours::AllWhite;
}

// Leaves a state in which no request can take the fast path, so the next one opens a new batch.
// The CPU memory and its size are kept for reuse; the counters run on.
void EmptyBatch() {
    VertexBatch& b = g_vertexBatch;
    b.count = 0;
    b.kind = -1;
    b.mustBreak = true;
    b.continueKey = ~uint64_t{0};
    b.direct = false;
    b.ringEntry = -1;
    b.memory = b.cpuMemory;
    b.capacityVerts = 0;
}

// Opens the batch in place in a ring buffer for a first request of `n` vertices: maps the rest
// of the buffer from the batch's offset. Null when no buffer can be had or mapped (reported);
// the caller then uses the CPU memory.
void* OpenDirect(gpu::Device* device, uint32_t n) {
    VertexBatch& b = g_vertexBatch;
    const uint64_t bytes = static_cast<uint64_t>(n) * b.vertexSize;
    // Keeps the cast to 32 bits below exact. A request of no vertices also goes to the CPU memory.
    if (bytes == 0 || bytes > UINT32_MAX) return nullptr;
    uint32_t offset = 0;
    // Asking for at least 64 KiB makes ChooseBuffer leave a nearly full buffer: with 40 KiB left,
    // even a sprite of four vertices moves on to another one.
    const int index = ChooseBuffer(std::max(static_cast<uint32_t>(bytes), DIRECT_MIN_ROOM), b.vertexSize, &offset);
    if (index < 0) return nullptr;
    DynamicVertexBuffer& entry = g_builder.ring[index];
    g_builder.current = index;
    entry.lastUse = g_builder.frame;
    // A reused buffer may have been sized for another format, so the rest is cut to whole
    // vertices. The fast path then hands out vertices up to this limit without asking the ring
    // again.
    const uint32_t room = (entry.size - offset) / b.vertexSize * b.vertexSize;
    void* memory = device->MapBuffer(entry.buffer, offset, room,
                                     offset != 0 ? gpu::WriteMode::NoOverwrite : gpu::WriteMode::Discard);
    if (memory == nullptr) {
        Display_CheckResult(gpu::Status::Failed, "GR_D3D_Context->Map", __FILE__, __LINE__);
        return nullptr;
    }
    // Nothing of this buffer below `offset` may be handed out again in this frame.
    entry.writeOffset = offset;
    b.direct = true;
    b.ringEntry = index;
    b.ringOffset = offset;
    b.memory = static_cast<uint8_t*>(memory);
    b.capacityVerts = room / b.vertexSize;
    return memory;
}

}  // namespace

void* VertexBuilder_AllocVertsSlow(int32_t kind, DeviceTexture* texture, uint32_t format, uint32_t n) {
    VertexBatch& b = g_vertexBatch;
    ++b.allocations;
    // Both values must be read before the flush, which sets count and capacityVerts to 0.
    const uint32_t oldCount = b.count;
    const bool oldFitted = oldCount + n <= b.capacityVerts;
    VertexBuilder_Flush();
    b.kind = kind;
    b.texture = texture;
    b.format = format;
    b.vertexSize = VertexSizeOf(format);
    b.mustBreak = kind == PRIM_LINESTRIP || kind == PRIM_TRIANGLESTRIP || kind == PRIM_TRIANGLEFAN;
    // A strip or fan gets a key no request has, so a second one is not joined to it, even with the
    // same texture and format.
    b.continueKey = b.mustBreak ? ~uint64_t{0} : BatchKey(kind, format);
    if (gpu::Device* device = Display_Gpu(); device != nullptr && device->MapsCachedMemory() && kind != PRIM_TRIANGLEFAN) {
        if (void* memory = OpenDirect(device, n)) {
            b.count = n;
            return memory;
        }
    }
    // When the old batch ended for lack of room, memory is sized for its vertices plus the new
    // ones, so the next batch can grow longer. With 24-byte vertices 256 KiB holds 10922: a
    // request for 1000 after 10000 wants 11000 * 24 = 264000 bytes and gets 512 KiB. A batch that
    // ended for another reason adds nothing.
    uint32_t hint = oldFitted ? 0 : oldCount;
    if (hint + n > VERTEX_BUILDER_MAX_VERTS) hint = 0;
    // The memory starts at 256 KiB, so a frame's first batches are not cut short while it grows.
    const uint64_t wanted = std::max<uint64_t>(static_cast<uint64_t>(hint + n) * b.vertexSize, VERTEX_BUILDER_START_BYTES);
    if (wanted > b.capacityBytes) {
        const uint32_t bytes = NextPowerOfTwo(wanted);
        // The old contents no longer matter, as the flush has drawn them. If realloc fails, the
        // old block stays valid in cpuMemory.
        auto* memory = static_cast<uint8_t*>(std::realloc(b.cpuMemory, bytes));
        if (memory == nullptr) {
            // Out of memory: the draw gets scratch space that is never drawn.
            static uint8_t scratch[64 * 1024];
            // With the batch empty, what the drawer writes to the scratch space belongs to no
            // batch. Requests above 64 KiB get null, which callers must expect.
            EmptyBatch();
            return n * static_cast<uint64_t>(b.vertexSize) <= sizeof scratch ? scratch : nullptr;
        }
        b.cpuMemory = memory;
        b.capacityBytes = bytes;
    }
    b.memory = b.cpuMemory;
    b.capacityVerts = b.capacityBytes / b.vertexSize;
    b.count = n;
    return b.memory;
}

void VertexBuilder_UnallocVerts(uint32_t count) {
    // Giving back more than is batched empties the batch instead of wrapping the unsigned count.
    // The memory given back is handed out again by the next request.
    g_vertexBatch.count = count <= g_vertexBatch.count ? g_vertexBatch.count - count : 0;
}

void VertexBuilder_Flush() {
    VertexBatch& b = g_vertexBatch;
    gpu::Device* device = Display_Gpu();
    if (b.direct && device != nullptr) {
        // Written in place: hand the buffer back and draw what was written.
        if (b.count > b.largestBatch) b.largestBatch = b.count;
        DynamicVertexBuffer& entry = g_builder.ring[b.ringEntry];
        const VertexColours colours = ColoursOf(b.memory, b.count, b.format);  // read before the unmap
        device->UnmapBuffer(entry.buffer);
        // A batch whose vertices were all given back is unmapped but not drawn, and writeOffset
        // stays, so the next batch can start at the same place.
        if (b.count > 0) {
            BindBatchTexture(b.texture);
            BuiltinShaders_Draw(b.kind, b.count, b.ringOffset, b.format, entry.buffer, colours);
            // Moves past what was written, not past all that was mapped: from offset 72, four
            // vertices of 24 bytes end at 168, and the rest stays available.
            entry.writeOffset = b.ringOffset + b.count * b.vertexSize;
            ++b.draws;
            b.verticesDrawn += b.count;
        }
    } else if (b.kind != -1 && device != nullptr) {
        if (b.count > b.largestBatch) b.largestBatch = b.count;
        int32_t kind = b.kind;
        uint32_t n = b.count;
        if (kind == PRIM_TRIANGLEFAN) {
            kind = PRIM_TRIANGLELIST;
            // A fan of n vertices makes n - 2 triangles: 5 vertices become 9 list vertices. Fewer
            // than 3 make none, and the draw is skipped.
            n = b.count >= 3 ? (b.count - 2) * 3 : 0;
        }
        const uint32_t bytes = n * b.vertexSize;
        uint32_t offset = 0;
        const int entryIndex = n > 0 ? ChooseBuffer(bytes, b.vertexSize, &offset) : -1;
        if (entryIndex >= 0) {
            DynamicVertexBuffer& entry = g_builder.ring[entryIndex];
            g_builder.current = entryIndex;
            auto* out = static_cast<uint8_t*>(device->MapBuffer(
                entry.buffer, offset, bytes, offset != 0 ? gpu::WriteMode::NoOverwrite : gpu::WriteMode::Discard));
            entry.lastUse = g_builder.frame;
            if (out == nullptr) {
                Display_CheckResult(gpu::Status::Failed, "GR_D3D_Context->Map", __FILE__, __LINE__);
            } else {
                if (b.kind == PRIM_TRIANGLEFAN) {
                    const uint32_t size = b.vertexSize;
                    // Each triangle is vertex 0 followed by two neighbours, which lie side by side
                    // and are copied together. Five vertices give 0-1-2, 0-2-3 and 0-3-4.
                    for (uint32_t i = 1; i + 1 < b.count; ++i) {
                        std::memcpy(out, b.cpuMemory, size);
                        std::memcpy(out + size, b.cpuMemory + i * size, size * 2);
                        out += size * 3;
                    }
                } else {
                    CopyToGpu(out, b.cpuMemory, bytes);
                }
                device->UnmapBuffer(entry.buffer);
                BindBatchTexture(b.texture);
                BuiltinShaders_Draw(kind, n, offset, b.format, entry.buffer, ColoursOf(b.cpuMemory, b.count, b.format));
                // Advanced only after a successful map; when mapping fails the batch is lost, but
                // its range stays free.
                entry.writeOffset = offset + bytes;
                ++b.draws;
                b.verticesDrawn += n;
            }
        }
    }
    EmptyBatch();
    // Comes after the draw because the batched vertices were meant for the old states.
    RenderState().ApplyChanges();
}

void VertexBuilder_EndFrame() {
    // Buffers used in the frame just ended become reusable from here on. Flush before this call:
    // vertices still batched are dropped undrawn.
    ++g_builder.frame;
    EmptyBatch();
}

bool VertexBuilder_CreateShaders() {
    VertexBuilder_ReleaseAll();
    return BuiltinShaders_Create();
}

void VertexBuilder_ReleaseAll() {
    gpu::Device* device = Display_Gpu();
    // Must come before the ring is cleared, as ringEntry would otherwise index an entry that is
    // gone.
    if (g_vertexBatch.direct) {
        // The buffers go with the device: what is batched in one of them is dropped unseen.
        if (device != nullptr) device->UnmapBuffer(g_builder.ring[g_vertexBatch.ringEntry].buffer);
        EmptyBatch();
    }
    for (DynamicVertexBuffer& entry : g_builder.ring) {
        if (device != nullptr) device->DestroyBuffer(entry.buffer);
    }
    g_builder.ring.clear();
    // ChooseBuffer indexes the ring with any value from 0 up, so this must be reset together with
    // the clear. The ring fills again on demand.
    g_builder.current = -1;
    BuiltinShaders_Release();
}

bool VertexBuffer_CreateGPU(VertexBufferGPU* copy, uint32_t format, uint32_t vertexCount, uint32_t flags) {
    gpu::Device* device = Display_Gpu();
    if (device == nullptr) return false;
    VertexBuffer_ReleaseGPU(copy);
    copy->format = format;
    copy->vertexSize = VertexSizeOf(format);
    copy->flags = flags;
    const uint64_t size = uint64_t{vertexCount} * copy->vertexSize;
    // A size beyond 32 bits is refused, not cut: 200 million vertices of 24 bytes would be 4.8
    // billion bytes. Buffer stays 0 and the failure is reported below, though the other fields are
    // already filled in.
    copy->size = size <= UINT32_MAX ? static_cast<uint32_t>(size) : 0;
    copy->buffer = size <= UINT32_MAX ? device->CreateVertexBuffer(copy->size, (flags & 0x2) != 0) : 0;
    if (copy->buffer == 0) {
        Display_CheckResult(gpu::Status::Failed, "GR_D3D_Device->CreateBuffer", __FILE__, __LINE__);
        return false;
    }
    return true;
}

void VertexBuffer_UpdateGPU(VertexBufferGPU* copy, const void* data, uint32_t bytes) {
    gpu::Device* device = Display_Gpu();
    if (device == nullptr || copy->buffer == 0) return;
    const gpu::Status status = device->WriteBuffer(copy->buffer, 0, data, std::min(bytes, copy->size));
    Display_CheckResult(status, "GR_D3D_Context->UpdateSubresource", __FILE__, __LINE__);
}

void VertexBuffer_ReleaseGPU(VertexBufferGPU* copy) {
    if (copy->buffer != 0) {
        // Without a device the handle is just forgotten. Setting it to 0 makes a second release do
        // nothing.
        if (gpu::Device* device = Display_Gpu()) device->DestroyBuffer(copy->buffer);
    }
    copy->buffer = 0;
}

void VertexBuilder_SubmitBuffer(int32_t kind, uint32_t count, uint32_t offset, uint32_t format,
                                DeviceTexture* texture, VertexBufferGPU* copy) {
    // Draws the earlier vertices first, so that drawing order is kept. It comes before the checks,
    // so the batch is drawn even when the copy has no buffer.
    VertexBuilder_Flush();
    if (Display_Gpu() == nullptr || copy == nullptr || copy->buffer == 0) return;
    BindBatchTexture(texture);
    BuiltinShaders_Draw(kind, count, offset, format, copy->buffer);
    ++g_vertexBatch.draws;
    g_vertexBatch.verticesDrawn += count;
}

uint64_t VertexBuilder_DrawCount() { return g_vertexBatch.draws; }
uint32_t VertexBuilder_RingSize() { return static_cast<uint32_t>(g_builder.ring.size()); }
uint64_t VertexBuilder_FrameNumber() { return g_builder.frame; }

// ---- current matrices ----

namespace {

// Every path that changes a matrix ends here, after the products are up to date.
void AfterMatrixChange() {
    D3DStateManager_MarkDirty(DIRTY_MATRICES);
    Shader_OnMatricesChanged();
}

}  // namespace

// The stage is read when a batch is drawn, not when its vertices are reserved, so flush before
// changing it or the vertices already batched use the new stage.
void VertexBuilder_SetBaseTextureStage(int32_t stage) { g_builder.baseTextureStage = stage; }
int32_t VertexBuilder_BaseTextureStage() { return g_builder.baseTextureStage; }

void Matrix_Get(int type, Matrix* out) {
    // Also gives the two derived matrices. For a type out of range *out is left as it was, so the
    // caller should initialise it.
    if (type >= 0 && type < 5) *out = g_builder.matrices[type];
}

void Matrix_Set(int type, const Matrix& m) {
    // Types above 2 are refused because they are derived and would be overwritten by the next
    // recomputation.
    if (Display_Gpu() == nullptr || type < 0 || type > 2) return;
    // The batched vertices belong to the old matrices and must be drawn before these change.
    VertexBuilder_Flush();
    Matrix* mats = g_builder.matrices;
    mats[type] = m;
    // World-view has to be computed first, as the next product is built from it.
    Matrix_Multiply(&mats[MATRIX_WORLD_VIEW], mats[MATRIX_WORLD], mats[MATRIX_VIEW]);
    Matrix_Multiply(&mats[MATRIX_WORLD_VIEW_PROJECTION], mats[MATRIX_WORLD_VIEW], mats[MATRIX_PROJECTION]);
    AfterMatrixChange();
}

void Matrix_SetAndMarkView(int type, const Matrix& m) {
    Matrix_Set(type, m);
    Graphics_MarkViewChanged();
}

void Matrix_SetViewProjWorld(const Matrix* world, const Matrix* view, const Matrix* projection) {
    if (Display_Gpu() == nullptr) return;
    VertexBuilder_Flush();
    // Null leaves a matrix as it is. Setting several here costs one flush and one recomputation,
    // where separate Matrix_Set calls would cost one each.
    Matrix* mats = g_builder.matrices;
    if (world != nullptr) mats[MATRIX_WORLD] = *world;
    if (view != nullptr) mats[MATRIX_VIEW] = *view;
    if (projection != nullptr) mats[MATRIX_PROJECTION] = *projection;
    // The projection has no part in world-view, so a change of projection alone needs only the
    // second product.
    if (world != nullptr || view != nullptr) {
        Matrix_Multiply(&mats[MATRIX_WORLD_VIEW], mats[MATRIX_WORLD], mats[MATRIX_VIEW]);
    }
    Matrix_Multiply(&mats[MATRIX_WORLD_VIEW_PROJECTION], mats[MATRIX_WORLD_VIEW], mats[MATRIX_PROJECTION]);
    AfterMatrixChange();
}

void Matrix_ResetAll() {
    // The derived matrices need no multiplication, since a product of identities is the identity.
    // Nothing is flushed here, so vertices still batched would be drawn with the new matrices.
    for (Matrix& m : g_builder.matrices) m = Matrix_Identity();
    AfterMatrixChange();
}
