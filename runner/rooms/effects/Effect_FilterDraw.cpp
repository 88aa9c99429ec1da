// Drawing a layer through its filter. A single-layer filter draws its layer into a pooled
// surface and composites that through the shader onto the layer's target; a full-target filter
// runs everything drawn on the target so far through the shader into a pooled surface, which then
// replaces the target's pixels. Only the main draw pass filters; the back buffer is never copied.
#include <cmath>
#include <vector>

#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/textures/Draw_TextureSeam.h"
#include "runner/graphics/Draw_Depth.h"
#include "runner/graphics/Draw_Primitives.h"
#include "runner/graphics/Matrix_Math.h"
#include "runner/graphics/state/RenderState_Manager.h"
#include "runner/graphics/shaders/Shader_Table.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/rooms/views/Camera_Manager.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/rooms/effects/Effect_Instance.h"
#include "runner/runtime/kit/Script_Kit_Constants.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/sprites/Sprite_Draw.h"
#include "runner/sprites/Sprite_Main.h"

namespace {

// Blend factors as the render words hold them: the kit's numbering.
constexpr uint32_t BLEND_ONE = uint32_t(qn::bm_one), BLEND_SRCALPHA = uint32_t(qn::bm_src_alpha),
                   BLEND_INVSRCALPHA = uint32_t(qn::bm_inv_src_alpha), BLEND_INVDESTALPHA = uint32_t(qn::bm_inv_dest_alpha);

bool FilterSingleLayer(FilterHost* host) {
    if (!host->HasVariable(EFFECT_SINGLE_LAYER_MEMBER)) return false;
    return RValue_ToBool(host->FindVarByName(EFFECT_SINGLE_LAYER_MEMBER));
}

void FilterSetUniform(ShaderRecord* shader, const char* name, double a, double b, int32_t count) {
    const int32_t handle = Shader_GetUniform(shader, name);
    if (handle < 0) return;
    const double values[4] = {a, b, 0, 0};
    Shader_SetUniformFloat(handle, count, values);
}

// The device texture of a sprite's first frame, as texture_set_stage would bind the page entry
// sprite_get_texture gives: its page, loaded on request. Null for a vector or skeleton sprite
// and for a sprite without pixels.
DeviceTexture* FilterSpriteTexture(const CSprite& sprite) {
    if (sprite.kind == SPRITE_KIND_VECTOR || sprite.kind == SPRITE_KIND_SKELETAL) return nullptr;
    const DrawTextureHooks& hooks = Draw_TextureHooks();
    int32_t page = -1;
    if (const TexturePageEntry* entry = Sprite_FrameEntry(sprite, 0)) page = TexturePageEntry_Word(entry, TPE_PAGE);
    else if (!sprite.textures.empty()) page = sprite.textures[0];
    if (page < 0 || hooks.requestPage == nullptr || hooks.pageTexture == nullptr || !hooks.requestPage(page))
        return nullptr;
    return hooks.pageTexture(page);
}

// A sampler parameter: the sprite it names (a sprite index) bound to the sampler's stage, its
// size in "<name>Dimensions" and "<name>TexelSize", and the stage's wrap and filtering from the
// parameter's options. A sprite that gives no texture changes nothing.
void FilterBindSampler(FilterHost* host, const EffectParam& p, const RValue* value) {
    const int32_t stage = Shader_GetSamplerIndex(host->shader, p.name.c_str());
    if (stage < 0 || stage >= RenderStateManager::STAGES) return;
    const CSprite* sprite = Sprite_Get(RValue_ToInt32(value));
    DeviceTexture* texture = sprite != nullptr ? FilterSpriteTexture(*sprite) : nullptr;
    if (texture == nullptr) return;
    DeviceTexture_BindStage(stage, texture);
    const double w = sprite->width, h = sprite->height;
    FilterSetUniform(host->shader, (p.name + "Dimensions").c_str(), w, h, 2);
    FilterSetUniform(host->shader, (p.name + "TexelSize").c_str(), w >= 1 ? 1.0 / w : 0, h >= 1 ? 1.0 / h : 0, 2);
    RenderStateManager& rs = RenderState();
    const uint32_t address = p.repeat ? 0u : 1u, filter = p.filter ? 1u : 0u;
    rs.SetSamplerState(stage, SS_ADDRESSU, address);
    rs.SetSamplerState(stage, SS_ADDRESSV, address);
    rs.SetSamplerState(stage, SS_MAGFILTER, filter);
    rs.SetSamplerState(stage, SS_MINFILTER, filter);
}

// Sends the host's parameters to the shader's uniforms and samplers of the same names.
void FilterSendParameters(FilterHost* host) {
    if (host->info == nullptr) return;
    for (const EffectParam& p : host->info->params) {
        if (p.name.empty() || !host->HasVariable(p.name.c_str())) continue;
        if (p.type == EFFECT_PARAM_SAMPLER) {
            const RValue* value = host->FindVarByName(p.name.c_str());
            if (RValue_Kind(value) != VALUE_ARRAY) FilterBindSampler(host, p, value);
            continue;
        }
        if (p.type != EFFECT_PARAM_FLOAT && p.type != EFFECT_PARAM_INT && p.type != EFFECT_PARAM_BOOL) continue;
        const int32_t handle = Shader_GetUniform(host->shader, p.name.c_str());
        if (handle < 0) continue;
        const RValue* value = host->FindVarByName(p.name.c_str());
        if (RValue_Kind(value) == VALUE_ARRAY && value->pArray != nullptr) {
            RefDynamicArrayOfRValue* array = value->pArray;
            if (p.type == EFFECT_PARAM_FLOAT) {
                std::vector<float> data(size_t(array->Length()));
                for (int32_t i = 0; i < array->Length(); ++i) data[size_t(i)] = float(RValue_ToReal(array->ElementAt(i)));
                Shader_SetUniformData(handle, int32_t(data.size()), data.data());
            } else {
                std::vector<int32_t> data(size_t(array->Length()));
                for (int32_t i = 0; i < array->Length(); ++i) data[size_t(i)] = RValue_ToInt32(array->ElementAt(i));
                Shader_SetUniformData(handle, int32_t(data.size()), data.data());
            }
            continue;
        }
        const double values[4] = {RValue_ToReal(value), 0, 0, 0};
        if (p.type == EFFECT_PARAM_FLOAT) Shader_SetUniformFloat(handle, 1, values);
        else Shader_SetUniformInt(handle, 1, values);
    }
}

void FilterIdentityMatrices() {
    const Matrix identity = Matrix_Identity();
    Matrix_SetAndMarkView(MATRIX_WORLD, identity);
    Matrix_SetAndMarkView(MATRIX_VIEW, identity);
    Matrix_SetAndMarkView(MATRIX_PROJECTION, identity);
}

// Covers the whole target with the surface under identity matrices.
void FilterDrawCovering(int32_t surface, int32_t w, int32_t h) {
    Draw_SetCurrentDepth(0);
    Surface_DrawExt(surface, -1, 1, 2.0f / float(w), -2.0f / float(h), 0, 0xFFFFFF, 1);
    VertexBuilder_Flush();
}

}  // namespace

void FilterHost_LayerBegin(FilterHost* host) {
    if (host == nullptr || !FilterSingleLayer(host)) return;
    const int32_t target = Surface_GetTarget();
    const int32_t w = target >= 0 ? Surface_GetWidth(target) : Display_GetWidth();
    const int32_t h = target >= 0 ? Surface_GetHeight(target) : Display_GetHeight();
    if (w < 1 || h < 1) return;
    const int32_t temp = EffectsManager_AcquireTempSurface(w, h);
    if (temp < 0) return;
    VertexBuilder_Flush();
    // The layer must draw into the surface with the view it would have had on its own target,
    // and setting a target shows the surface through the default camera: the camera drawing now
    // and its rectangle are kept, to be made active and pointed at it again.
    struct CameraRect {
        float x, y, w, h, angle;
    };
    CameraRect kept{};
    const CCamera* active = CameraManager_GetActive();
    const int32_t activeId = active != nullptr ? active->id : -1;
    if (active != nullptr) kept = {active->x, active->y, active->width, active->height, active->angle};
    if (!Surface_SetTarget(0, temp)) {
        EffectsManager_ReleaseTempSurface(temp);
        return;
    }
    host->tempSurface = temp;
    Draw_ClearAlpha(0, 0);
    if (CCamera* now = activeId >= 0 ? CameraManager_SetActive(activeId) : nullptr) {
        Camera_SetOrthoView(kept.x, kept.y, kept.w, kept.h, kept.angle, now);
        Camera_ApplyMatrices(now);
    }
    RenderStateManager& rs = RenderState();
    rs.PushState();
    // With the normal blend the cleared surface gathers coverage in its alpha, so that it can be
    // composited premultiplied afterwards.
    if (rs.GetRenderState(RS_SEPARATEALPHABLENDENABLE) == 0 && rs.GetRenderState(RS_SRCBLEND) == BLEND_SRCALPHA &&
        rs.GetRenderState(RS_DESTBLEND) == BLEND_INVSRCALPHA) {
        rs.SetRenderState(RS_SEPARATEALPHABLENDENABLE, 1);
        rs.SetRenderState(RS_SRCBLENDALPHA, BLEND_INVDESTALPHA);
        rs.SetRenderState(RS_DESTBLENDALPHA, BLEND_ONE);
    }
}

void FilterHost_LayerEnd(FilterHost* host) {
    if (host == nullptr || host->shader == nullptr) return;
    const int32_t source = Surface_GetTarget();
    if (source < 0) return;  // the back buffer is never filtered
    const bool single = host->tempSurface >= 0;
    const int32_t w = Surface_GetWidth(source), h = Surface_GetHeight(source);
    VertexBuilder_Flush();
    RenderStateManager& rs = RenderState();
    int32_t out = -1;
    if (single) {
        rs.PopState();
        Surface_ResetTarget();
    } else {
        out = EffectsManager_AcquireTempSurface(w, h);
        if (out < 0) return;
    }
    ShaderRecord* savedShader = Shader_Current();
    rs.PushState();
    Matrix world, view, projection;
    Matrix_Get(MATRIX_WORLD, &world);
    Matrix_Get(MATRIX_VIEW, &view);
    Matrix_Get(MATRIX_PROJECTION, &projection);
    const float depth = Draw_GetCurrentDepth();
    const CCamera* camera = CameraManager_GetActive();
    const double cameraX = camera != nullptr ? camera->x : 0, cameraY = camera != nullptr ? camera->y : 0;
    if (!single) Surface_SetTarget(0, out);

    Shader_SetPending(host->shader);
    Shader_Apply();
    rs.SetRenderState(RS_ZTESTENABLE, 0);
    rs.SetRenderState(RS_ZWRITEENABLE, 0);
    rs.SetRenderState(RS_BLENDENABLE, 0);
    rs.SetRenderState(RS_COLORWRITEENABLE, 0xFFFFFFFFu);
    rs.SetRenderState(RS_CULLMODE, 0);
    FilterIdentityMatrices();
    const double seconds = double(host->elapsed) / 1000000.0;
    FilterSetUniform(host->shader, "qn_vTime", seconds, 0, 1);
    FilterSetUniform(host->shader, "qn_pTime", seconds, 0, 1);
    FilterSetUniform(host->shader, "qn_pSurfaceDimensions", w, h, 2);
    FilterSetUniform(host->shader, "qn_pSurfaceTexelSize", w >= 1 ? 1.0 / w : 0, h >= 1 ? 1.0 / h : 0, 2);
    FilterSetUniform(host->shader, "qn_pCamOffset", cameraX, cameraY, 2);
    FilterSetUniform(host->shader, "qn_pPreMultiplyAlpha", single ? 1 : 0, 0, 1);
    FilterSendParameters(host);
    if (single) {
        rs.SetRenderState(RS_BLENDENABLE, 1);
        rs.SetRenderState(RS_SEPARATEALPHABLENDENABLE, 0);
        rs.SetRenderState(RS_SRCBLEND, BLEND_ONE);
        rs.SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    }
    FilterDrawCovering(source, w, h);

    if (single) {
        EffectsManager_ReleaseTempSurface(host->tempSurface);
        host->tempSurface = -1;
    } else {
        Surface_ResetTarget();
        FilterIdentityMatrices();
        Shader_SetPending(nullptr);
        Shader_Apply();
        FilterDrawCovering(out, w, h);
        EffectsManager_ReleaseTempSurface(out);
    }
    rs.PopState();
    Shader_SetPending(savedShader);
    Shader_Apply();
    Draw_SetCurrentDepth(depth);
    Matrix_SetAndMarkView(MATRIX_WORLD, world);
    Matrix_SetAndMarkView(MATRIX_VIEW, view);
    Matrix_SetAndMarkView(MATRIX_PROJECTION, projection);
}
