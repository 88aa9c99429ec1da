/*
 * Owns the device textures and render targets, the eight texture stages and the current target,
 * all in one registry. Creating a texture only sets up its CPU side; DeviceTexture_Prepare makes
 * the GPU part when it is first bound or set as target. The flushes drop GPU parts but keep the
 * objects, so a later bind makes them again. Plain textures are refilled from their kept pixels,
 * while render targets keep none and come back cleared.
 */
#include "runner/graphics/Device_Texture.h"

#include <algorithm>
#include <cstring>

#include "runner/graphics/Device_StateManager.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Vertex_Builder.h"

namespace {

struct TextureRegistry {
    std::vector<DeviceTexture*> live;
    DeviceTexture* stages[8] = {};
    DeviceTexture* white = nullptr;
    DeviceTexture* target = nullptr;
    std::vector<DeviceTexture*> targetStack;
};
TextureRegistry g_textures;

void ReleaseGpuPart(DeviceTexture* t, gpu::Device* device) {
    if (device != nullptr) {
        // The target is built over the texture and depth, so it goes first. Without a device the
        // handles are just forgotten, and zero handles are what make DeviceTexture_Prepare build
        // the part again.
        if (t->target != 0) device->DestroyTarget(t->target);
        if (t->depth != 0) device->DestroyTexture(t->depth);
        if (t->texture != 0) device->DestroyTexture(t->texture);
    }
    t->target = t->depth = t->texture = 0;
}

DeviceTexture* Register(DeviceTexture* t) {
    g_textures.live.push_back(t);
    return t;
}

}  // namespace

DeviceTexture* DeviceTexture_Create(int32_t width, int32_t height, const uint32_t* pixels) {
    if (width <= 0 || height <= 0) return nullptr;
    auto* t = new DeviceTexture;
    t->width = width, t->height = height;
    // The size is widened before multiplying so that large dimensions do not overflow int32.
    // Without source pixels the texture stays transparent black; otherwise the source must hold
    // width times height words.
    t->pixels.assign(static_cast<size_t>(width) * height, 0u);
    if (pixels != nullptr) std::memcpy(t->pixels.data(), pixels, t->pixels.size() * 4);
    return Register(t);
}

DeviceTexture* DeviceTexture_CreateRenderTarget(int32_t width, int32_t height, bool withDepth) {
    if (width <= 0 || height <= 0) return nullptr;
    auto* t = new DeviceTexture;
    t->width = width, t->height = height;
    t->renderTarget = true;
    t->withDepth = withDepth;
    return Register(t);
}

void DeviceTexture_Free(DeviceTexture* texture) {
    if (texture == nullptr) return;
    // Stage entries are cleared so that none points to freed memory, where a later texture could
    // get the same address and seem already bound.
    for (DeviceTexture*& bound : g_textures.stages) if (bound == texture) bound = nullptr;
    // Done while the texture still exists, because the switch flushes the vertex builder before
    // the device leaves this target.
    if (g_textures.target == texture) RenderTarget_Set(nullptr);
    // Saved entries become null instead of being removed, so pushes and pops still pair up;
    // popping one selects the default target.
    std::replace(g_textures.targetStack.begin(), g_textures.targetStack.end(), texture, static_cast<DeviceTexture*>(nullptr));
    ReleaseGpuPart(texture, Display_Gpu());
    std::erase(g_textures.live, texture);
    delete texture;
}

bool DeviceTexture_Prepare(DeviceTexture* t) {
    if (t == nullptr) return false;
    // A nonzero texture handle stands for the whole GPU part. That is why a failed target below
    // releases everything: a texture left behind would pass as ready.
    if (t->texture != 0) return true;
    gpu::Device* device = Display_Gpu();
    if (device == nullptr) return false;
    t->texture = device->CreateTexture(t->width, t->height, 1, gpu::TextureFormat::RGBA8,
                                       t->renderTarget ? nullptr : t->pixels.data());
    if (t->texture == 0) {
        Display_CheckResult(gpu::Status::Failed, "GR_D3D_Device->CreateTexture2D", __FILE__, __LINE__);
        return false;
    }
    if (t->renderTarget) {
        if (t->withDepth) t->depth = device->CreateTexture(t->width, t->height, 1, gpu::TextureFormat::Depth24Stencil8, nullptr);
        t->target = device->CreateTarget(t->texture, t->depth);
        if (t->target == 0) {
            Display_CheckResult(gpu::Status::Failed, "GR_D3D_Device->CreateRenderTargetView", __FILE__, __LINE__);
            ReleaseGpuPart(t, device);
            return false;
        }
        // A new target starts transparent black, as a fresh texture does.
        device->BindTarget(t->target);
        const float zero[4] = {0, 0, 0, 0};
        device->Clear(gpu::CLEAR_COLOUR | gpu::CLEAR_DEPTH_STENCIL, zero, 1.0f, 0);
        // The clear had to bind the new target, so the current one is bound again; otherwise
        // preparing a texture would redirect later drawing.
        const DeviceTexture* current = g_textures.target;
        device->BindTarget(current != nullptr ? current->target : 0);
    }
    return true;
}

void DeviceTexture_BindStage(int stage, DeviceTexture* texture) {
    if (stage < 0 || stage >= 8) return;
    gpu::Device* device = Display_Gpu();
    // A texture that cannot be prepared is treated as none, so the stage is unbound.
    if (texture != nullptr && !DeviceTexture_Prepare(texture)) texture = nullptr;
    const bool changed = g_textures.stages[stage] != texture;
    g_textures.stages[stage] = texture;
    if (device != nullptr) device->BindTexture(stage, texture != nullptr ? texture->texture : 0);
    // The device gets the bind on every call, but the state manager is told only when the stage's
    // texture differs.
    if (changed) D3DStateManager_MarkStageBound(stage, texture != nullptr);
}

void DeviceTexture_ResetStages() {
    for (int stage = 0; stage < 8; ++stage) DeviceTexture_BindStage(stage, g_textures.white);
}

void Texture_FlushAll() {
    gpu::Device* device = Display_Gpu();
    for (DeviceTexture* t : g_textures.live) ReleaseGpuPart(t, device);
    // The stages are only forgotten here, with no call to the device, so the next texture bound to
    // each counts as a change.
    for (DeviceTexture*& bound : g_textures.stages) bound = nullptr;
}

void Texture_FlushPlain() {
    gpu::Device* device = Display_Gpu();
    for (DeviceTexture* t : g_textures.live) {
        // Render targets are passed over because their contents have no CPU copy to be restored
        // from.
        if (t->renderTarget) continue;
        for (int stage = 0; stage < 8; ++stage) {
            // Unbinding through DeviceTexture_BindStage tells the device and the state manager
            // before the handle is destroyed.
            if (g_textures.stages[stage] == t) DeviceTexture_BindStage(stage, nullptr);
        }
        ReleaseGpuPart(t, device);
    }
}

void Display_CreateBuiltinTextures() {
    if (g_textures.white != nullptr) return;
    const uint32_t white = 0xFFFFFFFFu;
    g_textures.white = DeviceTexture_Create(1, 1, &white);
}

void Display_FreeBuiltinTextures() {
    DeviceTexture_Free(g_textures.white);
    // Cleared so that Display_CreateBuiltinTextures can make the texture again.
    g_textures.white = nullptr;
}

DeviceTexture* Display_WhiteTexture() { return g_textures.white; }

void RenderTarget_Set(DeviceTexture* target) {
    // Flushed before the device is rebound, so pending vertices still go to the old target.
    if (target != g_textures.target) VertexBuilder_Flush();
    g_textures.target = target;
    gpu::Device* device = Display_Gpu();
    // With no device the target is only recorded, and nothing is bound.
    if (device == nullptr) return;
    if (target != nullptr && !DeviceTexture_Prepare(target)) {
        // If preparing fails, the default target is both recorded and bound, so the registry and
        // the device agree.
        g_textures.target = nullptr;
        target = nullptr;
    }
    device->BindTarget(target != nullptr ? target->target : 0);
}

DeviceTexture* RenderTarget_Current() { return g_textures.target; }

void RenderTarget_Push() { g_textures.targetStack.push_back(g_textures.target); }

void RenderTarget_Pop() {
    if (g_textures.targetStack.empty()) return;
    DeviceTexture* target = g_textures.targetStack.back();
    g_textures.targetStack.pop_back();
    // Restoring through RenderTarget_Set brings the flush, and prepares the saved target again if
    // its GPU part was dropped meanwhile.
    RenderTarget_Set(target);
}
