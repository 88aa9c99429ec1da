// Target clears. A clear of the whole target is a plain device clear; inside a smaller viewport
// it draws a quad over the viewport instead, with the state set so that the quad writes exactly
// what the plain clear would (the same colour bytes, blending and tests off), so both give the
// same pixels and only the viewport changes.
#include "runner/graphics/shaders/Shader_Table.h"
#include "runner/graphics/state/Device_StateManager.h"
#include "runner/graphics/state/RenderState_Manager.h"
#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/vertices/Vertex_Builder.h"

namespace {

// Blend factor codes that, for an opaque source, give the source's own value (one, source alpha)
// and nothing of the destination (zero, inverse source alpha).
bool KeepsSource(uint32_t factor) { return factor == 2 || factor == 5; }
bool DropsDestination(uint32_t factor) { return factor == 1 || factor == 6; }

bool BlendKeepsOpaqueSource() {
    const RenderStateManager& rs = RenderState();
    return KeepsSource(rs.GetRenderState(RS_SRCBLEND)) && DropsDestination(rs.GetRenderState(RS_DESTBLEND)) &&
           KeepsSource(rs.GetRenderState(RS_SRCBLENDALPHA)) && DropsDestination(rs.GetRenderState(RS_DESTBLENDALPHA));
}

}  // namespace

bool Display_FillIsAClear(uint32_t colour) {
    const RenderStateManager& rs = RenderState();
    const uint32_t alpha = colour >> 24;
    const uint32_t fill = rs.GetRenderState(RS_FILLMODE), cull = rs.GetRenderState(RS_CULLMODE);
    if (Shader_UserShaderActive() || fill == 1 || fill == 2 || cull == 1 || cull == 2) return false;
    if (rs.GetRenderState(RS_ZTESTENABLE) != 0 || rs.GetRenderState(RS_STENCILENABLE) != 0 ||
        rs.GetRenderState(RS_FOGENABLE) != 0 || (rs.GetRenderState(RS_COLORWRITEENABLE) & 15) != 15)
        return false;
    if (rs.GetRenderState(RS_ALPHATESTENABLE) != 0 && alpha <= rs.GetRenderState(RS_ALPHAREF)) return false;
    return rs.GetRenderState(RS_BLENDENABLE) == 0 || (alpha == 255 && BlendKeepsOpaqueSource());
}

void Display_Clear(uint32_t colour, float depth, uint32_t flags) {
    gpu::Device* device = Display_Gpu();
    flags &= 3;
    if (device == nullptr || flags == 0) return;
    DeviceTexture* target = RenderTarget_Current();
    if (target != nullptr && !DeviceTexture_Prepare(target)) target = nullptr;
    const int32_t width = target != nullptr ? target->width : device->BackBufferWidth();
    const int32_t height = target != nullptr ? target->height : device->BackBufferHeight();
    // The back buffer has depth and stencil of its own, though no texture of ours holds them.
    const bool hasDepth = target != nullptr && (target->depth != 0 || (target->backBuffer && target->withDepth));
    const ViewportRect vp = Display_GetDeviceViewport();
    if (vp.x == 0 && vp.y == 0 && vp.w == width && vp.h == height) {
        VertexBuilder_Flush();
        const float rgba[4] = {static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                               static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                               static_cast<float>((colour >> 24) & 0xFF) / 255.0f};
        uint32_t deviceFlags = flags & gpu::CLEAR_COLOUR;
        if ((flags & 2) && hasDepth) deviceFlags |= gpu::CLEAR_DEPTH_STENCIL;
        device->Clear(deviceFlags, rgba, 1.0f, 0);
        return;
    }
    Matrix world, view, projection;
    Matrix_Get(MATRIX_WORLD, &world);
    Matrix_Get(MATRIX_VIEW, &view);
    Matrix_Get(MATRIX_PROJECTION, &projection);
    const Matrix identity = Matrix_Identity();
    Matrix_SetViewProjWorld(&identity, &identity, &identity);
    D3DStateManager_Save();
    DeviceStateBlock& block = D3DStateManager_Block();
    block.cullMode = 0;
    block.alphaTestEnable = 0;
    block.blendEnable = 0;
    block.colourWriteMask = (flags & 1) ? 15 : 0;
    if (flags & 2) {
        block.depthEnable = 1;
        block.depthCompare = 8;  // always
        block.depthWrite = 1;
    } else {
        block.depthEnable = 0;
    }
    D3DStateManager_MarkDirty(DIRTY_BLEND | DIRTY_DEPTH_STENCIL | DIRTY_RASTER | DIRTY_PIXEL_CONSTANTS);
    auto* v = static_cast<Vertex16*>(VertexBuilder_AllocVerts(PRIM_TRIANGLESTRIP, nullptr, 16, 4));
    if (v != nullptr) {
        v[0] = {-1, -1, depth, colour};
        v[1] = {-1, 1, depth, colour};
        v[2] = {1, -1, depth, colour};
        v[3] = {1, 1, depth, colour};
    }
    VertexBuilder_Flush();
    Matrix_SetViewProjWorld(&world, &view, &projection);
    D3DStateManager_Restore();
}
