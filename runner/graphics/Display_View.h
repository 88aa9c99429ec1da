// The viewport and scissor, the default 2D view, the two rectangles drawing uses to skip what is
// off screen, and pixel read-back and write-in.
//
// World view bounds: the room rectangle the view covers (room and tile drawing). Culling bounds:
// the same rectangle in the space of the current world matrix (sprite drawing), recomputed by
// Graphics_UpdateViewBounds only after the view, target or a matrix changed. Coordinates are
// pixels from the top-left; angles are degrees. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gpu/Gpu_Device.h"

struct Matrix;

struct DeviceTexture;

struct ViewportRect {
    int32_t x = 0, y = 0, w = 0, h = 0;
};

// Nothing without a device; flushes, stores the display viewport, sets viewport and scissor.
void Display_SetViewport(int32_t x, int32_t y, int32_t w, int32_t h);
// Viewport (depth 0..1) and scissor (x, y)-(x + w, y + h) on the device.
void Display_SetViewportAndScissor(int32_t x, int32_t y, int32_t w, int32_t h);
ViewportRect Display_GetViewport();
ViewportRect Display_GetDeviceViewport();

// An orthographic camera looking at (x, y, w, h) of the room, turned by `angle` degrees.
void Display_SetView2D(float x, float y, float w, float h, float angle);
// The last view Display_SetView2D set: x, y, w, h, angle.
void Display_GetView2D(float out[5]);
// The same view matrices without storing the view area or bounds (internal draws).
void Display_SetView2DMatricesOnly(float x, float y, float w, float h, float angle);
// The view and projection matrices of that camera, set nowhere.
void Display_BuildView2D(float x, float y, float w, float h, float angle, Matrix* view, Matrix* projection);
// Computes and stores the world view bounds only.
void Graphics_SetViewBounds(float x, float y, float w, float h, float angle);
void Graphics_MarkViewChanged();
bool Graphics_ViewChanged();
void Graphics_UpdateViewBounds();
// left, top, right, bottom
void Graphics_GetWorldViewBounds(float out[4]);
// min x, min y, max x, max y
void Graphics_GetCullingBounds(float out[4]);
namespace display_view_detail {
// The culling bounds and whether they wait on a changed view; in the open for the inline read.
struct CullState {
    float bounds[4] = {0, 0, 0, 0};
    bool viewChanged = false;
};
extern CullState g_cull;
}  // namespace display_view_detail
// The culling bounds, refreshed first when the view changed. Inline: every sprite draw reads them.
inline const float* Graphics_CurrentCullingBounds() {
    display_view_detail::CullState& c = display_view_detail::g_cull;
    if (c.viewChanged) [[unlikely]]
        Graphics_UpdateViewBounds();
    return c.bounds;
}

// w x h pixels (32-bit, R, G, B, A bytes, rows top to bottom) of the frame target, parts outside
// it zero; empty when nothing of the rectangle lies inside, and for a side longer than the largest
// texture the device makes (no texture could be that big, so no caller needs such a margin).
std::vector<uint32_t> Display_ReadPixels(int32_t x, int32_t y, int32_t w, int32_t h);
std::vector<uint32_t> DeviceTexture_ReadPixels(DeviceTexture* texture, int32_t x, int32_t y, int32_t w, int32_t h);
// A rectangle game code asks to read from the texture, made fit for reading: each side keeps its
// zero margin outside the texture as asked, unless it is longer than the largest texture the
// device makes; such a side is cut to the part of it on the texture (possibly nothing, a length of
// 0), so that the size of a read follows the texture and not the request.
void DeviceTexture_LimitReadRect(const DeviceTexture* texture, int32_t* x, int32_t* y, int32_t* w, int32_t* h);
// Writes w x h pixels at (x, y); what falls outside the texture is dropped.
void DeviceTexture_WritePixels(const uint32_t* pixels, DeviceTexture* texture, int32_t x, int32_t y, int32_t w,
                               int32_t h);
// The same, from pixels `owner` keeps alive and nobody writes again: the device may upload them
// later instead of copying them now (a null owner copies).
void DeviceTexture_WriteSharedPixels(std::shared_ptr<const void> owner, const uint32_t* pixels, DeviceTexture* texture,
                                     int32_t x, int32_t y, int32_t w, int32_t h);
// Fills a render target with pixels that `make` writes, on the device's own thread (a video picture
// converted there, off the caller's). False, with nothing done, when the device has no thread of
// its own: the caller makes the pixels and writes them itself.
bool DeviceTexture_WriteMadePixels(DeviceTexture* target, gpu::Device::PixelMaker make);
// Draws (sx, sy, w, h) of `source` at (x, y) into the current target, which the caller has made
// `destination`.
void DeviceTexture_CopyRegion(DeviceTexture* destination, int32_t x, int32_t y, DeviceTexture* source, int32_t sx,
                              int32_t sy, int32_t w, int32_t h);
