/*
 * Keeps the game's surfaces as small records, keyed by id, that point to a texture page made over
 * a render target, and keeps the stack that says which surface is drawn into. All calls share one
 * state object: the records, the current targets, the saved stack entries and the application
 * surface's size. Setting a target saves the view and redirects drawing; resetting it restores
 * both, so the two calls must be paired. The application surface can borrow the back buffer
 * instead of owning a texture, and gets its own again once it is used as an image. Queued vertices
 * are flushed before the target changes.
 */
#include "runner/graphics/textures/Surface_Stack.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/video/Video_Yuv.h"
#include "platform/video/Video_Yuv.h"
#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/Draw_Textured.h"
#include "runner/graphics/Matrix_Math.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/library/buffers/Buffer.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"

namespace {

constexpr float DEGREES_TO_RADIANS = 0.017453292f;

// The page is -1 while the surface has no texture: between the release and the remake in
// Surface_Resize, and before a new record is filled in.
struct SurfaceRecord {
    int32_t page = -1;
    int32_t width = 0, height = 0;
};

// What was in force before one Surface_SetTarget on slot 0, so that Surface_ResetTarget can put it
// back.
struct StackEntry {
    ViewportRect viewport;
    // Filled by the camera hook when that saves a camera, otherwise by Display_GetView2D, in the
    // order Display_SetView2D takes them back.
    float view[5];
    Matrix viewMatrix, projection;
    // True when the hook saved both matrices. When false they hold nothing useful, and
    // restoreCamera gets null for them.
    bool camera;
    bool noCull;
    // The targets from before the set, in every slot, not those the set brought in.
    int32_t targets[SURFACE_TARGET_SLOTS];
};

struct Surfaces {
    // Pointers to records stay valid while other ids are added or erased, so a SurfaceRecord* only
    // dies with its own entry.
    std::unordered_map<int32_t, SurfaceRecord> records;
    int32_t counter = 0;
    int32_t application = APP_SURFACE_NONE;
    // Held apart from the record, so that the size can still be answered when the application
    // surface's record is gone.
    int32_t appWidth = -1, appHeight = -1;
    // -1 means no surface. The list names four slots: with more slots the rest would start as 0,
    // which is a real id, the first one handed out.
    int32_t targets[SURFACE_TARGET_SLOTS] = {-1, -1, -1, -1};
    StackEntry stack[SURFACE_STACK_DEPTH];
    int32_t depth = 0;
    bool depthDisabled = false;
    bool appNamed = false;  // the application surface's id reached game code
    void (*bottomReached)() = nullptr;
    SurfaceViewHooks hooks;
};

Surfaces& State() {
    static Surfaces s;
    return s;
}

SurfaceRecord* Find(int32_t id) {
    auto& records = State().records;
    const auto it = records.find(id);
    return it != records.end() ? &it->second : nullptr;
}

// Takes null, so the result of Find or FindImage can be passed in unchecked.
DeviceTexture* TextureOf(const SurfaceRecord* s) {
    return s != nullptr && s->page >= 0 ? Texture_GetDeviceTexture(s->page) : nullptr;
}

// Looks at the current slots only; Surface_IsInUse also searches the saved entries.
bool IsCurrentTarget(int32_t id) {
    const Surfaces& s = State();
    return std::find(std::begin(s.targets), std::end(s.targets), id) != std::end(s.targets);
}

bool UsesCameras() { return State().hooks.usesCameras != nullptr && State().hooks.usesCameras(); }

DeviceTexture* ApplicationTexture() { return TextureOf(Find(State().application)); }

// The lent surface gets a texture of its own again, holding what the back buffer holds now: while
// the room is drawn into it that is exactly the surface's picture. A surface that is the current
// target stays it, on its new texture. A back buffer made smaller since (a window resize) gives
// what it still has.
void TakeBack(DeviceTexture* t) {
    // For example a 1280 x 720 surface with the window now 800 x 600 reads 800 x 600 pixels and
    // writes them back at the top left.
    const int32_t w = std::min(t->width, Display_GetWidth()), h = std::min(t->height, Display_GetHeight());
    // The read must come before the flag is cleared: while it is set, the pixels come from the
    // device's back buffer, afterwards from a texture that has yet to be made.
    const std::vector<uint32_t> pixels = w > 0 && h > 0 ? DeviceTexture_ReadPixels(t, 0, 0, w, h) : std::vector<uint32_t>{};
    t->backBuffer = false;
    if (!DeviceTexture_Prepare(t)) return;
    if (!pixels.empty()) DeviceTexture_WritePixels(pixels.data(), t, 0, 0, w, h);
    if (RenderTarget_Current() == t) RenderTarget_Set(t);
}

// Whoever asks for the lent surface's texture or page, draws it or reads or writes its pixels uses
// it as an image.
void TakeBackIfLent(int32_t id) {
    if (id == State().application && Surface_ApplicationLent()) Surface_NoteApplicationNamed();
}
// Find for callers that use the picture. Surface_SetTarget and the size queries use plain Find, so
// that drawing into the lent surface or measuring it leaves it lent.
SurfaceRecord* FindImage(int32_t id) {
    TakeBackIfLent(id);
    return Find(id);
}

// Leaves the record in place without a page. The caller then erases it (Surface_Free) or fills it
// again through Surface_Create (Surface_Resize).
void ReleaseTexture(int32_t id, SurfaceRecord* record) {
    if (IsCurrentTarget(id)) Surface_ResetTarget();
    if (record->page >= 0) Texture_Free(record->page);
    record->page = -1;
}

}  // namespace

// A negative id makes a new surface; any other must name an existing record, which gets a new
// texture. The old page must be released first, as Surface_Resize does, because the record is
// simply overwritten. Returns the id, or -1 on failure.
int32_t Surface_Create(int32_t width, int32_t height, int32_t id) {
    Surfaces& s = State();
    if (Display_Gpu() == nullptr) return -1;
    SurfaceRecord* record = nullptr;
    if (id < 0) {
        // The counter only moves forward, even past a failed creation and through Surface_FreeAll,
        // so the id of a freed surface is not handed out again and an old id does not start to
        // name a new surface.
        id = s.counter;
        while (Find(id) != nullptr) ++id;
        record = &s.records[id];
        s.counter = id + 1;
    } else {
        record = Find(id);
        if (record == nullptr) return -1;
    }
    const int32_t limit = Display_GetMaxTextureSize();
    DeviceTexture* texture = nullptr;
    // A limit of 0 or less means no upper check. A size out of range leaves the texture null and
    // ends in the failure branch below.
    if (width >= 1 && height >= 1 && (limit <= 0 || (width <= limit && height <= limit)))
        texture = DeviceTexture_CreateRenderTarget(width, height, !s.depthDisabled);
    const int32_t page = texture != nullptr ? Texture_CreateFromDeviceTexture(texture, width, height) : -1;
    if (page < 0) {
        // Without a page nothing else owns the texture, so it is freed here.
        if (texture != nullptr) DeviceTexture_Free(texture);
        if (id == s.application) s.appWidth = s.appHeight = 1;
        // The record goes on failure, also for an existing id: after a failed resize the surface
        // no longer exists.
        s.records.erase(id);
        return -1;
    }
    *record = {page, width, height};
    if (id == s.application) s.appWidth = width, s.appHeight = height;
    return id;
}

// Sides below 1 are raised, so 0 x 50 makes a 1 x 50 surface, where the three-argument form would
// fail.
int32_t Surface_Create(int32_t width, int32_t height) { return Surface_Create(std::max(width, 1), std::max(height, 1), -1); }

bool Surface_Exists(int32_t id) { return Find(id) != nullptr; }

int32_t Surface_Count() { return int32_t(State().records.size()); }

std::vector<int32_t> Surface_Ids() {
    std::vector<int32_t> ids;
    ids.reserve(State().records.size());
    for (const auto& [id, record] : State().records) ids.push_back(id);
    // The map has no fixed order; sorting gives the same list for the same surfaces.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Saved entries count too. After setting 4 and then 7, the current target is 7, but the top entry
// holds 4 for the coming reset, so 4 may be neither freed nor resized.
bool Surface_IsInUse(int32_t id) {
    const Surfaces& s = State();
    if (IsCurrentTarget(id)) return true;
    for (int32_t i = 0; i < s.depth; ++i)
        for (int32_t t : s.stack[i].targets)
            if (t == id) return true;
    return false;
}

// Does nothing for an unknown id, a surface in use, or the application surface without `force`.
void Surface_Free(int32_t id, bool force) {
    Surfaces& s = State();
    SurfaceRecord* record = Find(id);
    if (record == nullptr || (id == s.application && !force) || Surface_IsInUse(id)) return;
    // Queued vertices may still draw from this surface's texture, so they go out before it is
    // released.
    VertexBuilder_Flush();
    ReleaseTexture(id, record);
    s.records.erase(id);
}

// The picture is not carried over: the old texture is released before the new one is made, and
// only the id stays the same.
bool Surface_Resize(int32_t id, int32_t width, int32_t height) {
    Surfaces& s = State();
    if (Surface_IsInUse(id)) {
        Error_Report("Surface in use via surface_set_target(). It can not be resized until it has been removed from the surface stack.");
        return false;
    }
    SurfaceRecord* record = Find(id);
    if (record == nullptr) return false;
    VertexBuilder_Flush();
    ReleaseTexture(id, record);
    record->width = record->height = 0;
    if (id == s.application) s.appWidth = s.appHeight = 1;
    return Surface_Create(width, height, id) >= 0;
}

// The application surface answers from the stored size, not the record: 1 after a failed remake,
// -1 when it was chosen without having a record.
int32_t Surface_GetWidth(int32_t id) {
    if (id == State().application) return State().appWidth;
    const SurfaceRecord* s = Find(id);
    return s != nullptr ? s->width : -1;
}
int32_t Surface_GetHeight(int32_t id) {
    if (id == State().application) return State().appHeight;
    const SurfaceRecord* s = Find(id);
    return s != nullptr ? s->height : -1;
}
int32_t Surface_GetPage(int32_t id) {
    const SurfaceRecord* s = FindImage(id);
    return s != nullptr ? s->page : -1;
}
DeviceTexture* Surface_GetTexture(int32_t id) { return TextureOf(FindImage(id)); }

bool Surface_SetTarget(int32_t slot, int32_t id) {
    Surfaces& s = State();
    if (slot < 0 || slot >= SURFACE_TARGET_SLOTS) return false;
    const bool change = s.targets[slot] != id;
    if (change) {
        if (Display_Gpu() == nullptr) return false;
        // Vertices queued so far belong to the old target and must be drawn before it changes.
        VertexBuilder_Flush();
    }
    // Plain Find on purpose: a lent application surface stays lent as a target, and drawing into
    // it goes to the back buffer.
    const SurfaceRecord* record = Find(id);
    if (record == nullptr) {
        Error_Report("Trying to set a surface target that does not exist.");
        return false;
    }
    DeviceTexture* texture = TextureOf(record);
    if (texture == nullptr) return false;
    if (s.depth >= SURFACE_STACK_DEPTH) {
        Error_Report("Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
        return false;
    }
    // Only one colour target is drawn into on this device: the other slots are kept as the game
    // set them, so their ids answer and count as in use, and nothing is pushed for them.
    if (slot != 0) {
        s.targets[slot] = id;
        return true;
    }
    // From here the set counts on the stack, even when it fails below or changes nothing.
    StackEntry& e = s.stack[s.depth++];
    e.viewport = Display_GetViewport();
    e.camera = false;
    if (UsesCameras() && s.hooks.saveCamera != nullptr) e.camera = s.hooks.saveCamera(e.view, &e.viewMatrix, &e.projection);
    if (!e.camera) Display_GetView2D(e.view);
    e.noCull = s.hooks.noCull != nullptr && s.hooks.noCull();
    std::copy(std::begin(s.targets), std::end(s.targets), e.targets);
    // Setting the current surface again saves an entry but pushes no device target. With 5 set
    // twice and no other slot touched, the depth is 2 with one device push: the first reset finds
    // equal targets and only drops its entry, the second pops the device target.
    if (!change) return true;
    if (!RenderTarget_Push()) {
        // The entry stays: the game's own reset pops it, as the stack's count says.
        Error_Report("surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
        return false;
    }
    // Comes after the push, so that the matching pop brings back the target from before.
    RenderTarget_Set(texture);
    Display_SetViewport(0, 0, record->width, record->height);
    if (UsesCameras() && s.hooks.surfaceView != nullptr) s.hooks.surfaceView(float(record->width), float(record->height));
    else Display_SetView2D(0, 0, float(record->width), float(record->height), 0);
    s.targets[0] = id;
    Graphics_MarkViewChanged();
    return true;
}

bool Surface_SetTarget(int32_t id) { return Surface_SetTarget(0, id); }
bool Surface_SetTargetDirect(int32_t id) { return Surface_SetTarget(0, id); }

// Undoes the latest set on slot 0. False on an empty stack, or when the target cannot be changed
// back.
bool Surface_ResetTarget() {
    Surfaces& s = State();
    if (s.depth == 0) {
        Error_Report("Unbalanced surface stack. you are trying to pop a surface that has not been set.");
        return false;
    }
    const StackEntry& e = s.stack[s.depth - 1];
    bool changed = false;
    // Compares every slot with the saved entry. Only a difference needs the flush, the device pop
    // and the view restored.
    for (int32_t slot = SURFACE_TARGET_SLOTS - 1; slot >= 0; --slot) changed = changed || e.targets[slot] != s.targets[slot];
    if (changed) {
        if (Display_Gpu() == nullptr) return false;
        VertexBuilder_Flush();
        // A failed pop returns before the depth drops, so the entry is still there for another
        // try.
        if (!RenderTarget_Pop()) return false;
    }
    // `e` stays readable below: its array slot is not written again until the next
    // Surface_SetTarget.
    --s.depth;
    std::copy(std::begin(e.targets), std::end(e.targets), s.targets);
    // Culling is restored even when the targets are the same, since it can have changed since the
    // set.
    if (s.hooks.setNoCull != nullptr) s.hooks.setNoCull(e.noCull);
    if (!changed) return true;
    Display_SetViewport(e.viewport.x, e.viewport.y, e.viewport.w, e.viewport.h);
    if (UsesCameras() && s.hooks.restoreCamera != nullptr)
        s.hooks.restoreCamera(e.view, e.camera ? &e.viewMatrix : nullptr, e.camera ? &e.projection : nullptr);
    else
        Display_SetView2D(e.view[0], e.view[1], e.view[2], e.view[3], e.view[4]);
    // Called once the last entry is gone and the earlier target, viewport and view are back, and
    // only when that reset changed a target.
    if (s.depth == 0 && s.bottomReached != nullptr) s.bottomReached();
    Graphics_MarkViewChanged();
    return true;
}

int32_t Surface_GetTarget() { return State().targets[0]; }
int32_t Surface_GetTargetExt(int32_t slot) {
    return slot >= 0 && slot < SURFACE_TARGET_SLOTS ? State().targets[slot] : -1;
}
int32_t Surface_StackDepth() { return State().depth; }
void Surface_SetBottomReachedHook(void (*hook)()) { State().bottomReached = hook; }
void Surface_SetViewHooks(const SurfaceViewHooks& hooks) { State().hooks = hooks; }
// Affects surfaces made from now on; existing ones keep their depth buffer or lack of one.
void Surface_SetDepthDisabled(bool disabled) { State().depthDisabled = disabled; }
bool Surface_DepthDisabled() { return State().depthDisabled; }

// The id is kept even when it names no record; both sizes are then -1.
void Surface_SetApplicationSurface(int32_t id) {
    Surfaces& s = State();
    s.application = id;
    const SurfaceRecord* record = Find(id);
    s.appWidth = record != nullptr ? record->width : -1;
    s.appHeight = record != nullptr ? record->height : -1;
}
int32_t Surface_GetApplicationSurface() { return State().application; }

bool Surface_ApplicationLent() {
    const DeviceTexture* t = ApplicationTexture();
    return t != nullptr && t->backBuffer;
}

// Answers whether the back buffer stands in for the surface after the call. Lending needs equal
// sizes and a surface that is not in use, and is refused once game code has the id, until
// Surface_FreeAll clears that mark.
bool Surface_LendApplicationBackBuffer(bool lend) {
    Surfaces& s = State();
    DeviceTexture* t = ApplicationTexture();
    if (t == nullptr) return false;
    if (!lend || s.appNamed) {
        if (t->backBuffer) TakeBack(t);
        return false;
    }
    if (t->backBuffer) return true;
    if (Display_Gpu() == nullptr || t->width != Display_GetWidth() || t->height != Display_GetHeight() ||
        Surface_IsInUse(s.application))
        return false;
    // Its own texture goes; drawing into it now draws into the back buffer (target 0).
    DeviceTexture_Flush(t);
    t->backBuffer = true;
    return true;
}

void Surface_NoteApplicationNamed() {
    Surfaces& s = State();
    // Set first and kept, so later lend requests are refused even when nothing is lent now.
    s.appNamed = true;
    if (DeviceTexture* t = ApplicationTexture(); t != nullptr && t->backBuffer) TakeBack(t);
}

void Surface_FreeAll() {
    Surfaces& s = State();
    // Back to the target that was current before the first surface was set.
    if (s.depth > 0 || s.targets[0] != -1) {
        // Pops down to the first saved target before any page is freed, so no freed surface stays
        // the device's target. Without a device the entries are just forgotten by
        // RenderTarget_ClearStack.
        if (Display_Gpu() != nullptr)
            while (RenderTarget_Pop()) {
            }
        RenderTarget_ClearStack();
    }
    s.depth = 0;
    std::fill(std::begin(s.targets), std::end(s.targets), -1);
    for (auto& [id, record] : s.records)
        if (record.page >= 0) Texture_Free(record.page);
    s.records.clear();
    s.application = APP_SURFACE_NONE;
    s.appWidth = s.appHeight = -1;
    s.appNamed = false;
}

// ---- drawing ----

void Surface_DrawSimple(int32_t id, float x, float y) {
    if (const SurfaceRecord* s = FindImage(id)) Texture_DrawSimple(s->page, x, y);
}

// The angle comes in degrees and is passed on in radians.
void Surface_DrawExt(int32_t id, float x, float y, float xScale, float yScale, float angle, uint32_t colour, float alpha) {
    if (const SurfaceRecord* s = FindImage(id))
        Texture_DrawExt(s->page, 0, 0, x, y, xScale, yScale, angle * DEGREES_TO_RADIANS, colour, alpha);
}

void Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour, float alpha) {
    const SurfaceRecord* s = FindImage(id);
    if (s == nullptr || width <= 0 || height <= 0 || s->width <= 0 || s->height <= 0) return;
    // The wanted size becomes a scale: a 640 wide surface drawn 320 wide gets 0.5. The check above
    // keeps a zero surface size out of the division.
    Texture_DrawExt(s->page, 0, 0, x, y, width / float(s->width), height / float(s->height), 0, colour, alpha);
}

bool Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xScale,
                      float yScale, uint32_t colour, float alpha) {
    const SurfaceRecord* s = FindImage(id);
    // Unlike the other draw calls, which skip a missing surface silently, this one reports it.
    if (s == nullptr) {
        Error_Report("Trying to use non-existing surface.");
        return false;
    }
    return Texture_DrawPartExt(s->page, left, top, width, height, x, y, xScale, yScale, 0, colour, alpha);
}

void Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y, float xScale,
                         float yScale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
    if (const SurfaceRecord* s = FindImage(id))
        Texture_DrawGeneral(s->page, left, top, width, height, x, y, xScale, yScale, angle * DEGREES_TO_RADIANS, c1, c2,
                            c3, c4, alpha);
}

void Surface_DrawTiled(int32_t id, float x, float y, float xScale, float yScale, bool tileX, bool tileY, float areaLeft,
                       float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha) {
    if (const SurfaceRecord* s = FindImage(id))
        Texture_DrawTiled(s->page, 0, 0, x, y, xScale, yScale, tileX, tileY, areaLeft, areaTop, areaWidth, areaHeight,
                          colour, alpha);
}

// ---- read-back ----

std::unique_ptr<SurfacePixels> Surface_GrabBitmap(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
    // Null means no picture could be made. A picture that comes back has the requested size after
    // limiting, and stays zero wherever the surface had no pixels or the read failed.
    if (Display_Gpu() == nullptr || w < 1 || h < 1) return nullptr;
    DeviceTexture* texture = TextureOf(FindImage(id));
    if (texture == nullptr) return nullptr;
    VertexBuilder_Flush();
    // 64-bit sums, so that a large x plus w cannot overflow in the bounds test.
    const int64_t tw = texture->width, th = texture->height;
    const bool inside = x >= 0 && y >= 0 && int64_t(x) + w <= tw && int64_t(y) + h <= th;
    if (!inside)
        MainConsole->Printf("Trying to grab data from outside surface bounds: x = %d, y = %d, w = %d, h = %d\n", x, y, w, h);
    // The picture's size comes from the request: a side no texture could have is cut to the
    // surface first.
    DeviceTexture_LimitReadRect(texture, &x, &y, &w, &h);
    if (w < 1 || h < 1) return nullptr;
    auto out = std::make_unique<SurfacePixels>();
    out->width = w, out->height = h;
    out->pixels = std::make_unique<uint32_t[]>(size_t(w) * size_t(h));  // zeroed
    if (inside) {
        const std::vector<uint32_t> read = DeviceTexture_ReadPixels(texture, x, y, w, h);
        if (read.size() == size_t(w) * size_t(h)) std::memcpy(out->pixels.get(), read.data(), read.size() * 4);
        return out;
    }
    // Size of the part that overlaps the surface. On a 100 wide surface, x = 80 and w = 50 give
    // 100 - 80 = 20 columns; x = -10 and w = 50 give 50 - 10 = 40.
    const int64_t cw = int64_t(x) + w > tw ? tw - std::max(x, 0) : int64_t(w) + std::min(x, 0);
    const int64_t ch = int64_t(y) + h > th ? th - std::max(y, 0) : int64_t(h) + std::min(y, 0);
    // No overlap at all: the zeroed picture is the answer, not null.
    if (cw <= 0 || ch <= 0) return out;
    const int32_t sx = std::max(x, 0), sy = std::max(y, 0);
    const std::vector<uint32_t> read = DeviceTexture_ReadPixels(texture, sx, sy, int32_t(cw), int32_t(ch));
    if (read.size() != size_t(cw) * size_t(ch)) return out;
    // Where the overlap starts in the picture. With x = -10 the surface's column 0 lands in column
    // 10, and the ten before it stay zero.
    const int32_t dx = -std::min(x, 0), dy = -std::min(y, 0);
    for (int64_t row = 0; row < ch; ++row)
        std::memcpy(&out->pixels[size_t(row + dy) * size_t(w) + size_t(dx)], &read[size_t(row) * size_t(cw)], size_t(cw) * 4);
    return out;
}

// ---- buffers ----

namespace {
// Only a size query, so it does not take the application surface back from the back buffer.
bool BufferSurfaceSize(int32_t id, int32_t* width, int32_t* height) {
    const SurfaceRecord* s = Find(id);
    if (s == nullptr) return false;
    *width = s->width, *height = s->height;
    return true;
}

// `out` must have room for width x height x 4 bytes, the size BufferSurfaceSize leads to; no
// length is passed to check. On false nothing was written to it.
bool BufferReadSurface(int32_t id, uint8_t* out) {
    const SurfaceRecord* s = FindImage(id);
    DeviceTexture* texture = TextureOf(s);
    if (texture == nullptr) return false;
    VertexBuilder_Flush();  // what was drawn into it so far is part of what is read
    const std::vector<uint32_t> pixels = DeviceTexture_ReadPixels(texture, 0, 0, s->width, s->height);
    if (pixels.size() != size_t(s->width) * size_t(s->height)) return false;
    std::memcpy(out, pixels.data(), pixels.size() * 4);
    return true;
}

// The buffer's bytes may start at any offset: unaligned ones are copied into whole pixels first,
// aligned ones (a buffer written from its start, as a video frame is each frame) go as they are.
bool BufferWriteSurface(int32_t id, const uint8_t* bytes) {
    const SurfaceRecord* s = FindImage(id);
    DeviceTexture* texture = TextureOf(s);
    if (texture == nullptr) return false;
    // Draws queued earlier must reach the surface before the new pixels, or they would land on top
    // of them.
    VertexBuilder_Flush();
    // Reading 32-bit pixels through a pointer needs this alignment.
    if (reinterpret_cast<uintptr_t>(bytes) % alignof(uint32_t) == 0) {
        DeviceTexture_WritePixels(reinterpret_cast<const uint32_t*>(bytes), texture, 0, 0, s->width, s->height);
        return true;
    }
    std::vector<uint32_t> pixels(size_t(s->width) * size_t(s->height));
    std::memcpy(pixels.data(), bytes, pixels.size() * 4);
    DeviceTexture_WritePixels(pixels.data(), texture, 0, 0, s->width, s->height);
    return true;
}

// Filled by position, so the order must match the members of BufferSurfaceServices. It lives as
// long as the program, as its address is handed out below.
const BufferSurfaceServices kSurfaceServices{Surface_Exists, BufferSurfaceSize, BufferReadSurface, BufferWriteSurface};
}  // namespace

void Surface_InstallBufferServices() { Buffer_SetSurfaceServices(&kSurfaceServices); }

bool Surface_WriteYuvPicture(int32_t id, std::shared_ptr<const video_platform::YuvPicture> planes) {
    const SurfaceRecord* s = FindImage(id);
    // The picture must match the surface exactly, as nothing here scales or crops it.
    if (s == nullptr || planes == nullptr || planes->width != s->width || planes->height != s->height) return false;
    // The maker holds the planes until the device has made the pixels from them.
    return DeviceTexture_WriteMadePixels(TextureOf(s), [planes](uint8_t* out, int32_t pitch) {
        video_platform::Yuv_ToRgba(*planes, out, pitch);
    });
}

bool Surface_WriteSharedPixels(int32_t id, std::shared_ptr<const void> owner, const uint8_t* bytes) {
    const SurfaceRecord* s = FindImage(id);
    DeviceTexture* texture = TextureOf(s);
    if (texture == nullptr || bytes == nullptr) return false;
    // Unaligned bytes are copied by BufferWriteSurface within this call, so `owner` is not passed
    // on. Aligned bytes go on in place, together with the owner that keeps them alive.
    if (reinterpret_cast<uintptr_t>(bytes) % alignof(uint32_t) != 0) return BufferWriteSurface(id, bytes);
    DeviceTexture_WriteSharedPixels(std::move(owner), reinterpret_cast<const uint32_t*>(bytes), texture, 0, 0,
                                    s->width, s->height);
    return true;
}
