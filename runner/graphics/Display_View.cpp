/*
 * Keeps the current viewport, 2D view and visibility rectangles, and moves pixels between textures
 * and memory. Setting a view stores its area, works out the room rectangle it covers, loads the
 * camera matrices and marks the culling bounds stale; they are recomputed from that rectangle and
 * the world matrix when next asked for. Pixel reads and writes share one clipping helper and then
 * go to either the back buffer or an ordinary texture. Batched vertices are flushed before the
 * viewport changes or pixels move, so that earlier draws keep their place in the order.
 */
#include "runner/graphics/Display_View.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/vertices/Vertex_Builder.h"

namespace display_view_detail {
// Defined outside the unnamed namespace because the inline reader in the header needs to link to
// it. The flag starts false, so the bounds stay all zero until something marks the view changed.
CullState g_cull;
}  // namespace display_view_detail

namespace {

// `display` changes only through Display_SetViewport, while `device` follows each
// Display_SetViewportAndScissor call, so the two can differ. `viewArea` is x, y, w, h, angle;
// `worldBounds` is left, top, right, bottom.
struct ViewState {
    ViewportRect display;
    ViewportRect device;
    float viewArea[5] = {0, 0, 0, 0, 0};
    float worldBounds[4] = {0, 0, 0, 0};
};
ViewState g_view;
using display_view_detail::g_cull;

// Gives the upright box around a view turned about its centre. A view 100 x 50 at (0, 0) turned 90
// degrees covers 50 x 100, so the box runs from 25 to 75 across and from -25 to 75 down. An
// unturned view skips the trigonometry and gets a margin of 0.999 on each side instead.
void ComputeWorldBounds(float x, float y, float w, float h, float angle, float out[4]) {
    if (std::fabs(angle) < 0.001f) {
        out[0] = x - 0.999f, out[1] = y - 0.999f, out[2] = x + w + 0.999f, out[3] = y + h + 0.999f;
        return;
    }
    const float theta = angle * MATRIX_DEG_TO_RAD;
    const float c = std::fabs(std::cos(theta)), s = std::fabs(std::sin(theta));
    const float W = c * w + s * h, H = s * w + c * h;
    out[0] = x + (w - W) / 2, out[2] = x + (W + w) / 2;
    out[1] = y + (h - H) / 2, out[3] = y + (H + h) / 2;
}

// One axis of the read/write clipping: the first texel, the count and where it lands.
struct Span {
    int32_t first, count, at;
};
// Start -3, length 10 on a size of 5 gives first 0, count 5, at 3: three texels of the caller's
// block are skipped. A span wholly outside gives a count of zero or less (start 8, length 4, size
// 5 gives -3), so callers must test the count before using it. The sum is taken in 64 bits because
// start + length can overflow 32.
Span Clip(int32_t start, int32_t length, int32_t size) {
    const int32_t first = std::max(start, 0);
    // The end is clipped once, whether or not the start was: a block hanging over both edges
    // keeps every texel in between.
    const int64_t end = std::min<int64_t>(static_cast<int64_t>(start) + length, size);
    return {first, static_cast<int32_t>(end - first), first - start};
}

}  // namespace

void Display_SetViewport(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (Display_Gpu() == nullptr) return;
    // Vertices already batched belong to the old viewport and must be drawn before it is replaced.
    VertexBuilder_Flush();
    g_view.display = {x, y, w, h};
    Display_SetViewportAndScissor(x, y, w, h);
}

// Does not flush, so a caller with batched vertices must do that first. The rectangle is
// remembered even when there is no device to receive it.
void Display_SetViewportAndScissor(int32_t x, int32_t y, int32_t w, int32_t h) {
    g_view.device = {x, y, w, h};
    if (gpu::Device* device = Display_Gpu()) {
        device->SetViewport(x, y, w, h);
        device->SetScissor(x, y, w, h);
    }
}

ViewportRect Display_GetViewport() { return g_view.display; }
ViewportRect Display_GetDeviceViewport() { return g_view.device; }

namespace {

// The last views built: a frame that switches between surfaces and back asks for the same few
// over and over. Keyed by the argument bits, so the answer is exactly what building gives.
struct BuiltView {
    float key[5];
    Matrix view, projection;
    bool used = false;
};
// Two slots filled in turn: a third distinct view replaces the older of the two, whichever was
// used last.
BuiltView g_builtViews[2];
int g_builtViewNext = 0;

}  // namespace

void Display_BuildView2D(float x, float y, float w, float h, float angle, Matrix* view, Matrix* projection) {
    const float key[5] = {x, y, w, h, angle};
    for (const BuiltView& built : g_builtViews) {
        // Comparing bits makes 0.0 and -0.0 different keys, which costs a rebuild but never
        // returns the wrong matrices.
        if (built.used && std::memcmp(built.key, key, sizeof key) == 0) {
            *view = built.view, *projection = built.projection;
            return;
        }
    }
    const float theta = angle * MATRIX_DEG_TO_RAD;
    // The camera sits 16000 in front of the z = 0 plane and sees distances from 1 to 32000, so
    // depths from -15999 to 16000 are inside the view.
    const float eye[3] = {x + w / 2, y + h / 2, -16000.0f};
    const float target[3] = {x + w / 2, y + h / 2, 0.0f};
    // The angle is applied by tilting the up vector; eye and target stay on the centre of the
    // area, which is therefore the point the view turns about.
    const float up[3] = {std::sin(-theta), std::cos(-theta), 0.0f};
    Matrix_BuildLookAt(view, eye, target, up);
    // The negated height flips the vertical axis, so that y grows downwards as it does in the
    // room.
    Matrix_BuildOrtho(projection, w, -h, 1.0f, 32000.0f);
    BuiltView& built = g_builtViews[g_builtViewNext];
    g_builtViewNext = (g_builtViewNext + 1) % 2;
    std::memcpy(built.key, key, sizeof key);
    built.view = *view, built.projection = *projection;
    built.used = true;
}

void Display_SetView2DMatricesOnly(float x, float y, float w, float h, float angle) {
    Matrix view, projection;
    Display_BuildView2D(x, y, w, h, angle, &view, &projection);
    Matrix_SetViewProjWorld(nullptr, &view, &projection);
}

void Display_SetView2D(float x, float y, float w, float h, float angle) {
    g_view.viewArea[0] = x, g_view.viewArea[1] = y, g_view.viewArea[2] = w, g_view.viewArea[3] = h;
    g_view.viewArea[4] = angle;
    ComputeWorldBounds(x, y, w, h, angle, g_view.worldBounds);
    Display_SetView2DMatricesOnly(x, y, w, h, angle);
    // The culling bounds are only marked here; the inverse of the world matrix is not needed until
    // a draw asks for them.
    g_cull.viewChanged = true;
}

void Display_GetView2D(float out[5]) {
    for (int i = 0; i < 5; ++i) out[i] = g_view.viewArea[i];
}

// Leaves the changed flag alone, so the culling bounds take up the new rectangle only once that
// flag is set.
void Graphics_SetViewBounds(float x, float y, float w, float h, float angle) {
    ComputeWorldBounds(x, y, w, h, angle, g_view.worldBounds);
}

void Graphics_MarkViewChanged() { g_cull.viewChanged = true; }
bool Graphics_ViewChanged() { return g_cull.viewChanged; }

// Carries the room rectangle back through the inverse of the world matrix, so sprites can be
// tested in their own coordinates. With a world matrix that only scales by 2, a view reaching 640
// reaches 320 here.
void Graphics_UpdateViewBounds() {
    if (!g_cull.viewChanged) return;
    Matrix m;
    Matrix_Get(MATRIX_WORLD, &m);
    Matrix_Invert(&m);  // a singular matrix is used as it is
    const float* b = g_view.worldBounds;
    // All four corners are needed: under a rotation any of them can hold an extreme.
    const float corners[4][2] = {{b[0], b[1]}, {b[2], b[1]}, {b[0], b[3]}, {b[2], b[3]}};
    // Starting at the far ends of the float range lets the first corner replace all four values.
    float minX = 3.4028235e38f, minY = 3.4028235e38f, maxX = -3.4028235e38f, maxY = -3.4028235e38f;
    for (const auto& c : corners) {
        // Truncation goes towards zero: under an identity matrix, bounds of -0.999 and 640.999
        // become 0 and 640.
        const float x = std::trunc(c[0] * m[0] + c[1] * m[4] + m[12]);
        const float y = std::trunc(c[0] * m[1] + c[1] * m[5] + m[13]);
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    g_cull.bounds[0] = minX, g_cull.bounds[1] = minY, g_cull.bounds[2] = maxX, g_cull.bounds[3] = maxY;
    g_cull.viewChanged = false;
}

void Graphics_GetWorldViewBounds(float out[4]) { std::copy(g_view.worldBounds, g_view.worldBounds + 4, out); }
void Graphics_GetCullingBounds(float out[4]) { std::copy(g_cull.bounds, g_cull.bounds + 4, out); }


std::vector<uint32_t> Display_ReadPixels(int32_t x, int32_t y, int32_t w, int32_t h) {
    VertexBuilder_Flush();
    return DeviceTexture_ReadPixels(Display_FrameTarget(), x, y, w, h);
}

namespace {
// One side of a read: a length beyond the largest texture is cut to the part on the texture.
void LimitReadSpan(int32_t* start, int32_t* length, int32_t size) {
    if (*length <= Display_GetMaxTextureSize()) return;
    // On a texture 256 wide, an oversized side starting at -10 with length 100000 becomes start 0,
    // length 256. A side that misses the texture has a negative count, which is raised to 0.
    const Span inside = Clip(*start, *length, size);
    *start = inside.first;
    *length = std::max(inside.count, 0);
}
}  // namespace

void DeviceTexture_LimitReadRect(const DeviceTexture* texture, int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    if (texture == nullptr) return;
    LimitReadSpan(x, w, texture->width);
    LimitReadSpan(y, h, texture->height);
}

// Reads only the part on the texture into a tight block, then places it in a zeroed result of the
// full size asked for. An empty result covers both nothing to read and a failed read.
std::vector<uint32_t> DeviceTexture_ReadPixels(DeviceTexture* texture, int32_t x, int32_t y, int32_t w, int32_t h) {
    VertexBuilder_Flush();
    gpu::Device* device = Display_Gpu();
    if (texture == nullptr || device == nullptr || w <= 0 || h <= 0) return {};
    // Checked before anything is allocated, since the result is sized by the request and not by
    // the texture.
    if (w > Display_GetMaxTextureSize() || h > Display_GetMaxTextureSize()) return {};
    const Span cols = Clip(x, w, texture->width), rows = Clip(y, h, texture->height);
    if (cols.count <= 0 || rows.count <= 0) return {};
    if (!DeviceTexture_Prepare(texture)) return {};
    std::vector<uint32_t> block(static_cast<size_t>(cols.count) * rows.count);
    const gpu::Status status =
        texture->backBuffer
            ? device->ReadBackBuffer(cols.first, rows.first, cols.count, rows.count, block.data())
            : device->ReadPixels(texture->texture, cols.first, rows.first, cols.count, rows.count, block.data());
    if (status != gpu::Status::Ok) {
        Display_CheckResult(status, "GR_D3D_Context->Map", __FILE__, __LINE__);
        return {};
    }
    std::vector<uint32_t> result(static_cast<size_t>(w) * h, 0u);
    for (int32_t row = 0; row < rows.count; ++row) {
        // Reading 4 x 1 at x = -1 from a texture 2 wide gives count 2 and at 1, so the row comes
        // out as zero, first texel, second texel, zero.
        std::copy_n(&block[static_cast<size_t>(row) * cols.count], cols.count,
                    &result[static_cast<size_t>(row + rows.at) * w + cols.at]);
    }
    return result;
}

void DeviceTexture_WritePixels(const uint32_t* pixels, DeviceTexture* texture, int32_t x, int32_t y, int32_t w,
                               int32_t h) {
    DeviceTexture_WriteSharedPixels(nullptr, pixels, texture, x, y, w, h);
}

void DeviceTexture_WriteSharedPixels(std::shared_ptr<const void> owner, const uint32_t* pixels, DeviceTexture* texture,
                                     int32_t x, int32_t y, int32_t w, int32_t h) {
    VertexBuilder_Flush();
    if (texture == nullptr || pixels == nullptr || w <= 0 || h <= 0) return;
    const Span cols = Clip(x, w, texture->width), rows = Clip(y, h, texture->height);
    if (cols.count <= 0 || rows.count <= 0) return;
    // A plain texture keeps its pixels, to be made again after a lost device.
    if (!texture->renderTarget) {
        // Runs before the device check below, so the kept copy is up to date even when nothing can
        // be uploaded now. A render target has no such copy, and without a device its write is
        // dropped.
        for (int32_t row = 0; row < rows.count; ++row) {
            std::copy_n(pixels + static_cast<size_t>(row + rows.at) * w + cols.at, cols.count,
                        &texture->pixels[static_cast<size_t>(rows.first + row) * texture->width + cols.first]);
        }
    }
    gpu::Device* device = Display_Gpu();
    if (device == nullptr || !DeviceTexture_Prepare(texture)) return;
    // Points at the first texel that lands on the texture, while the pitch stays the caller's full
    // row. With w = 10, cols.at = 3 and rows.at = 2 it skips 23 pixels, and rows remain 40 bytes
    // apart.
    const uint32_t* start = pixels + static_cast<size_t>(rows.at) * w + cols.at;
    // The frame target is the back buffer itself, which the device writes on its own path.
    const gpu::Status status =
        texture->backBuffer
            ? device->WriteBackBuffer(cols.first, rows.first, cols.count, rows.count, start, w * 4)
        : owner != nullptr
            ? device->UpdateTextureShared(texture->texture, cols.first, rows.first, cols.count, rows.count,
                                          std::move(owner), start, w * 4)
            : device->UpdateTexture(texture->texture, 0, cols.first, rows.first, cols.count, rows.count, start, w * 4);
    if (status != gpu::Status::Ok) Display_CheckResult(status, "GR_D3D_Context->UpdateSubresource", __FILE__, __LINE__);
}

bool DeviceTexture_WriteMadePixels(DeviceTexture* target, gpu::Device::PixelMaker make) {
    gpu::Device* device = Display_Gpu();
    // Refused before the flush, so a false from here has changed nothing.
    if (device == nullptr || target == nullptr || !target->renderTarget || target->backBuffer) return false;
    VertexBuilder_Flush();
    if (!DeviceTexture_Prepare(target)) return false;
    const gpu::Status status = device->UpdateTextureMade(target->texture, 0, 0, target->width, target->height, std::move(make));
    if (status == gpu::Status::Unsupported) return false;
    // Other failures are reported but still return true, so the caller does not go on to write the
    // pixels itself.
    if (status != gpu::Status::Ok) Display_CheckResult(status, "GR_D3D_Context->UpdateSubresource", __FILE__, __LINE__);
    return true;
}

// Draws a textured quad under a temporary view in which one unit is one destination pixel, then
// puts the matrices back. The stored view area and bounds are not touched.
void DeviceTexture_CopyRegion(DeviceTexture* destination, int32_t x, int32_t y, DeviceTexture* source, int32_t sx,
                              int32_t sy, int32_t w, int32_t h) {
    if (destination == nullptr || source == nullptr) return;
    VertexBuilder_Flush();
    Matrix view, projection, world;
    Matrix_Get(MATRIX_VIEW, &view);
    Matrix_Get(MATRIX_PROJECTION, &projection);
    Matrix_Get(MATRIX_WORLD, &world);
    Display_SetView2DMatricesOnly(0, 0, static_cast<float>(destination->width), static_cast<float>(destination->height), 0);
    // Texel positions become fractions of the source: sx = 16 and w = 32 on a source 128 wide give
    // u from 0.125 to 0.375.
    const float u0 = static_cast<float>(sx) / source->width, v0 = static_cast<float>(sy) / source->height;
    const float u1 = static_cast<float>(sx + w) / source->width, v1 = static_cast<float>(sy + h) / source->height;
    const float x0 = static_cast<float>(x), y0 = static_cast<float>(y), x1 = static_cast<float>(x + w),
                y1 = static_cast<float>(y + h);
    auto* v = static_cast<Vertex24*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, source, 24, 6));
    if (v != nullptr) {
        // Two triangles share the diagonal from v[0] to v[2]. White vertices leave the source
        // colours untinted.
        v[0] = {u0, v0, 0xFFFFFFFFu, x0, y0, 0};
        v[1] = {u1, v0, 0xFFFFFFFFu, x1, y0, 0};
        v[2] = {u1, v1, 0xFFFFFFFFu, x1, y1, 0};
        v[3] = v[2];
        v[4] = {u0, v1, 0xFFFFFFFFu, x0, y1, 0};
        v[5] = v[0];
    }
    // The quad has to be drawn before the matrices are restored, or it would be placed by the
    // caller's view.
    VertexBuilder_Flush();
    Matrix_SetViewProjWorld(&world, &view, &projection);
    const ViewportRect d = g_view.device;
    Display_SetViewportAndScissor(d.x, d.y, d.w, d.h);
}
