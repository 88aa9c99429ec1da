// Surfaces: off-screen images scripts draw into and draw with, each a render-target texture page
// under a script-visible id, and the stack of targets that surface_set_target pushes and
// surface_reset_target pops.
//
// Ids come from a counter: a new surface takes the first id from the counter on that holds no
// surface, so a freed id is reused only when the counter reaches it again. Setting a surface in
// slot 0 always pushes one entry (the viewport, the view, the four targets) and binds the surface
// only when it changes the target; resetting pops one entry and rebinds only when the saved
// targets differ. The stack holds 17 entries; the device's own target stack takes 8 pushes, so
// nesting different surfaces fails at the ninth. A surface set as a target or saved on the stack is
// in use: it is neither resized nor freed. Sizes are pixels. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace video_platform {
struct YuvPicture;
}

struct DeviceTexture;
struct Matrix;

// The application surface id when there is none.
constexpr int32_t APP_SURFACE_NONE = int32_t(0xFEEEDEAD);
constexpr int32_t SURFACE_STACK_DEPTH = 17;
constexpr int32_t SURFACE_TARGET_SLOTS = 4;

// A new surface (id -1) or a new texture for the surface `id`; the id, or -1 when the size is not
// 1 .. the device's texture limit on both sides, there is no device, or the render target cannot be
// made (a new record is then removed again).
int32_t Surface_Create(int32_t width, int32_t height, int32_t id);
// The frame drawing's form: sizes below 1 are taken as 1.
int32_t Surface_Create(int32_t width, int32_t height);
bool Surface_Exists(int32_t id);
// The surfaces that exist, the application surface among them (the resource report).
int32_t Surface_Count();
// The ids of those surfaces, lowest first (the debugger's texture view).
std::vector<int32_t> Surface_Ids();
// Frees the surface and its texture; the application surface only with `force`; a surface in use
// (Surface_IsInUse) is never freed, so no target or stack entry is left naming a freed texture.
void Surface_Free(int32_t id, bool force);
// A new texture of the size for the surface (its contents are lost); a surface in use is refused
// with the script error. False for a missing surface or a failed texture.
bool Surface_Resize(int32_t id, int32_t width, int32_t height);
// The application surface answers its stored size, even before its texture exists; -1 for missing.
int32_t Surface_GetWidth(int32_t id);
int32_t Surface_GetHeight(int32_t id);
// The surface's texture page, -1 for missing.
int32_t Surface_GetPage(int32_t id);
DeviceTexture* Surface_GetTexture(int32_t id);
// The id is a current target or saved in a stack entry.
bool Surface_IsInUse(int32_t id);

// Slot 0..3; false (with the script errors) for a missing surface, a full stack or a full device
// target stack. Slots 1..3 push nothing.
bool Surface_SetTarget(int32_t slot, int32_t id);
bool Surface_SetTarget(int32_t id);
// What compiled game code calls for surface_set_target (slot 0).
bool Surface_SetTargetDirect(int32_t id);
// Pops one entry; an empty stack reports the script error and answers false.
bool Surface_ResetTarget();
int32_t Surface_GetTarget();
// -1 for a slot outside 0..3 or a slot drawing to the back buffer.
int32_t Surface_GetTargetExt(int32_t slot);
int32_t Surface_StackDepth();
// Called when a reset returns to the bottom of the stack (the GUI pass re-applies its view).
void Surface_SetBottomReachedHook(void (*hook)());

// What the frame drawing above lends the stack: in a game with cameras the view is the active
// camera's. `saveCamera` fills the view (x, y, w, h, angle) and matrices and answers true when a
// camera is active; `restoreCamera` points the active camera at the saved view (and gives it the
// matrices when one was active); `surfaceView` sets the view of a surface just set. The no-cull
// flag of sprite drawing is saved and restored with each entry. Any may be null (2D views only).
struct SurfaceViewHooks {
    bool (*usesCameras)() = nullptr;
    bool (*saveCamera)(float view[5], Matrix* viewMatrix, Matrix* projection) = nullptr;
    void (*restoreCamera)(const float view[5], const Matrix* viewMatrix, const Matrix* projection) = nullptr;
    void (*surfaceView)(float width, float height) = nullptr;
    bool (*noCull)() = nullptr;
    void (*setNoCull)(bool on) = nullptr;
};
void Surface_SetViewHooks(const SurfaceViewHooks& hooks);

// Surfaces made from now on get a depth buffer unless disabled.
void Surface_SetDepthDisabled(bool disabled);
bool Surface_DepthDisabled();

// Frees every surface, empties the stack and forgets the application surface (a lost device,
// game end, tests).
void Surface_FreeAll();
// The surface the frame drawing draws the room into; APP_SURFACE_NONE when there is none.
void Surface_SetApplicationSurface(int32_t id);
int32_t Surface_GetApplicationSurface();

// The application surface lent the back buffer. While the frame drawing finds that a copy of the
// application surface into the window would change nothing a game can see (same size, drawn 1:1,
// nothing else drawn into the window before it), it lends the surface the back buffer: the
// surface's texture is then the back buffer itself, the room is drawn straight into the window and
// the copy is left out. Anything that looks at the surface as an image takes it back first, with
// the back buffer's pixels: its texture or page asked for, or its id reaching game code (the
// `application_surface` variable, surface_get_target). From then on it is not lent again until
// every surface is freed. Lending answers whether the surface is lent afterwards; it is refused
// (false) for a missing surface, a surface of another size than the back buffer, a surface in use
// or one named to game code. Not lending takes it back.
bool Surface_LendApplicationBackBuffer(bool lend);
bool Surface_ApplicationLent();
// The application surface's id has reached game code: taken back now and never lent again.
void Surface_NoteApplicationNamed();

// Drawing a surface's page; nothing for a missing surface except DrawPart, which reports
// "Trying to use non-existing surface." and answers false.
void Surface_DrawSimple(int32_t id, float x, float y);
void Surface_DrawExt(int32_t id, float x, float y, float xScale, float yScale, float angle, uint32_t colour, float alpha);
void Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour, float alpha);
bool Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xScale,
                      float yScale, uint32_t colour, float alpha);
void Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y, float xScale,
                         float yScale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
void Surface_DrawTiled(int32_t id, float x, float y, float xScale, float yScale, bool tileX, bool tileY, float areaLeft,
                       float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha);

// A w x h picture of the surface's rectangle (R, G, B, A bytes, rows from the top); the parts
// outside the surface are zero and logged. A side longer than the largest texture is cut to the
// surface (DeviceTexture_LimitReadRect), so the picture is never larger than the request allows a
// texture to be. Null without a device, surface or texture, or for a size below 1 (also once cut).
struct SurfacePixels {
    int32_t width = 0, height = 0;
    std::unique_ptr<uint32_t[]> pixels;
};
std::unique_ptr<SurfacePixels> Surface_GrabBitmap(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h);

// Lets buffers read and write surfaces (buffer_get_surface, buffer_set_surface): pixels as R, G, B,
// A bytes, rows from the top.
void Surface_InstallBufferServices();
// Writes the surface whole from width x height x 4 bytes that `owner` keeps alive and nobody writes
// again, so the device may upload them later without a copy; false when there is no such surface.
bool Surface_WriteSharedPixels(int32_t id, std::shared_ptr<const void> owner, const uint8_t* bytes);
// Fills the surface with a video picture converted from its planes on the device's own thread.
// False, with the surface unchanged, when the device has none or the sizes differ: the caller then
// writes pixels instead.
bool Surface_WriteYuvPicture(int32_t id, std::shared_ptr<const video_platform::YuvPicture> planes);
