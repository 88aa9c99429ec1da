/*
 * Keeps surface textures in a vector of records, where a null texture marks a free slot, and a
 * stack that remembers which target and viewport to return to. Both sit in one function-local
 * state, and ids are checked through Find before a record is used. Operations that switch, free,
 * resize, read or write a single surface flush the vertex builder first, so that vertices queued
 * earlier are drawn while the old target and textures still stand. The same records serve buffer
 * transfers through a table of callbacks.
 */
#include "runner/graphics/Surface_Stack.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "runner/graphics/Device_Texture.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/Vertex_Builder.h"
#include "runner/library/buffers/Buffer.h"

namespace {

struct SurfaceRecord {
    DeviceTexture* texture = nullptr;
    int32_t width = 0, height = 0;
};

// `target` and `viewport` are what a reset returns to, while `surface` is the id that this push
// made current. After setting surface 3 and then 5, the top entry holds 3's texture as `target`
// and 5 as `surface`.
struct StackEntry {
    DeviceTexture* target;
    ViewportRect viewport;
    int32_t surface;
};

struct Surfaces {
    std::vector<SurfaceRecord> records;
    std::vector<StackEntry> stack;
    void (*bottomReached)() = nullptr;
    int32_t application = APP_SURFACE_NONE;
};

Surfaces& State() {
    static Surfaces s;
    return s;
}

// The pointer leads into the vector, so it must not be kept across a call that adds or clears
// records.
SurfaceRecord* Find(int32_t id) {
    auto& records = State().records;
    if (id < 0 || size_t(id) >= records.size() || records[size_t(id)].texture == nullptr) return nullptr;
    return &records[size_t(id)];
}

bool OnStack(int32_t id) {
    for (const StackEntry& e : State().stack)
        if (e.surface == id) return true;
    return false;
}

}  // namespace

int32_t Surface_Create(int32_t width, int32_t height) {
    if (Display_Gpu() == nullptr) return -1;
    width = std::max(width, 1), height = std::max(height, 1);
    DeviceTexture* texture = DeviceTexture_CreateRenderTarget(width, height, true);
    if (texture == nullptr) return -1;
    auto& records = State().records;
    // The lowest free slot wins: with 0 and 2 in use the new id is 1. The vector grows only when
    // there is no gap.
    size_t slot = 0;
    while (slot < records.size() && records[slot].texture != nullptr) ++slot;
    if (slot == records.size()) records.emplace_back();
    records[slot] = {texture, width, height};
    return int32_t(slot);
}

bool Surface_Exists(int32_t id) { return Find(id) != nullptr; }

void Surface_Free(int32_t id, bool force) {
    SurfaceRecord* s = Find(id);
    if (s == nullptr || (!force && OnStack(id))) return;
    // Queued vertices may still draw into or from this texture, so they go out before it is freed.
    VertexBuilder_Flush();
    DeviceTexture_Free(s->texture);
    *s = SurfaceRecord();
}

bool Surface_Resize(int32_t id, int32_t width, int32_t height) {
    SurfaceRecord* s = Find(id);
    if (s == nullptr) return false;
    width = std::max(width, 1), height = std::max(height, 1);
    if (width == s->width && height == s->height) return true;
    // The new texture is made before the old one is freed, so a failure leaves the surface as it
    // was. The old pixels are not carried over.
    DeviceTexture* texture = DeviceTexture_CreateRenderTarget(width, height, true);
    if (texture == nullptr) return false;
    VertexBuilder_Flush();
    DeviceTexture_Free(s->texture);
    *s = {texture, width, height};
    return true;
}

int32_t Surface_GetWidth(int32_t id) {
    const SurfaceRecord* s = Find(id);
    return s != nullptr ? s->width : -1;
}
int32_t Surface_GetHeight(int32_t id) {
    const SurfaceRecord* s = Find(id);
    return s != nullptr ? s->height : -1;
}
DeviceTexture* Surface_GetTexture(int32_t id) {
    const SurfaceRecord* s = Find(id);
    return s != nullptr ? s->texture : nullptr;
}

bool Surface_SetTarget(int32_t id) {
    SurfaceRecord* s = Find(id);
    if (s == nullptr) return false;
    VertexBuilder_Flush();
    // The push must read the current target and viewport before the next two calls replace them.
    State().stack.push_back({RenderTarget_Current(), Display_GetViewport(), id});
    RenderTarget_Set(s->texture);
    Display_SetViewport(0, 0, s->width, s->height);
    return true;
}

bool Surface_ResetTarget() {
    auto& stack = State().stack;
    if (stack.empty()) return false;
    VertexBuilder_Flush();
    const StackEntry e = stack.back();
    stack.pop_back();
    RenderTarget_Set(e.target);
    Display_SetViewport(e.viewport.x, e.viewport.y, e.viewport.w, e.viewport.h);
    // The hook runs last, so a view it applies is not overwritten by the restored viewport. Inner
    // resets, which leave entries on the stack, do not call it.
    if (stack.empty() && State().bottomReached != nullptr) State().bottomReached();
    return true;
}

int32_t Surface_StackDepth() { return int32_t(State().stack.size()); }
void Surface_SetBottomReachedHook(void (*hook)()) { State().bottomReached = hook; }

void Surface_SetApplicationSurface(int32_t id) { State().application = id; }
int32_t Surface_GetApplicationSurface() { return State().application; }

// The stack is dropped without restoring a target or calling the hook.
void Surface_FreeAll() {
    Surfaces& s = State();
    s.application = APP_SURFACE_NONE;
    s.stack.clear();
    for (SurfaceRecord& r : s.records)
        if (r.texture != nullptr) DeviceTexture_Free(r.texture);
    s.records.clear();
}

// ---- buffers ----

namespace {
bool BufferSurfaceSize(int32_t id, int32_t* width, int32_t* height) {
    const SurfaceRecord* s = Find(id);
    if (s == nullptr) return false;
    *width = s->width, *height = s->height;
    return true;
}

bool BufferReadSurface(int32_t id, uint8_t* out) {
    const SurfaceRecord* s = Find(id);
    if (s == nullptr || s->texture == nullptr) return false;
    VertexBuilder_Flush();  // what was drawn into it so far is part of what is read
    const std::vector<uint32_t> pixels = DeviceTexture_ReadPixels(s->texture, 0, 0, s->width, s->height);
    // A read with the wrong pixel count is refused before anything reaches `out`, which must have
    // room for width x height x 4 bytes.
    if (pixels.size() != size_t(s->width) * size_t(s->height)) return false;
    std::memcpy(out, pixels.data(), pixels.size() * 4);
    return true;
}

// The buffer's bytes may start at any offset, so they are copied into whole pixels first.
bool BufferWriteSurface(int32_t id, const uint8_t* bytes) {
    const SurfaceRecord* s = Find(id);
    if (s == nullptr || s->texture == nullptr) return false;
    std::vector<uint32_t> pixels(size_t(s->width) * size_t(s->height));
    std::memcpy(pixels.data(), bytes, pixels.size() * 4);
    // Earlier drawing has to land before the new pixels, or it would later be drawn over them.
    VertexBuilder_Flush();
    DeviceTexture_WritePixels(pixels.data(), s->texture, 0, 0, s->width, s->height);
    return true;
}

const BufferSurfaceServices kSurfaceServices{Surface_Exists, BufferSurfaceSize, BufferReadSurface, BufferWriteSurface};
}  // namespace

void Surface_InstallBufferServices() { Buffer_SetSurfaceServices(&kSurfaceServices); }
