/*
 * Holds the device state the next draw needs and sends the changed parts of it to the GPU. Setters
 * record raw state words, sampler words and lights in one shared layer and raise dirty bits;
 * D3DStateManager_Apply later turns the dirty groups into blend, depth-stencil, raster and sampler
 * calls. For the built-in shaders it also fills four uniform blocks, each created on its first
 * upload. With other shaders the uniform uploads wait, their bits still set. Apply therefore has
 * to run after the state changes and before the draw that relies on them.
 */
#include "runner/graphics/state/Device_StateManager.h"

#include <bit>
#include <cstring>

#include "runner/graphics/Display_Device.h"
#include "runner/graphics/state/RenderState_Manager.h"
#include "runner/graphics/vertices/Vertex_Builder.h"

namespace {

// Size in bytes of the lighting data: 4 ambient floats plus 2 kinds of 8 lights at 8 floats each,
// 132 floats or 528 bytes. It also sizes the upload copies, so no block may be larger.
constexpr uint32_t LARGEST_BLOCK = 528;

// All the state this code keeps. Only block is covered by Save and Restore; lights, ambient and
// the bound-stage bits are not.
struct StateLayer {
    DeviceStateBlock block{};
    DeviceStateBlock saved{};
    uint8_t lightingCopy = 0;
    // Starts with all bits set so that the first Apply sends the whole state instead of relying on
    // what the device starts with.
    uint32_t dirty = DIRTY_ALL;
    // Bit n is set while stage n has something bound; sampler changes on other stages are stored
    // without raising a dirty bit.
    uint32_t boundStages = 0;
    gpu::Handle blocks[4] = {};
    LightSlot lights[8];
    float ambient[4] = {0, 0, 0, 0};
    bool usesLayers = true;
    // What each block holds on the device, so an upload of the same bytes (the matrices of a
    // surface set again) is not sent; 0 bytes when not known.
    uint8_t uploaded[4][LARGEST_BLOCK] = {};
    // Must go back to 0 whenever a block is created or destroyed, or UploadBlock would compare
    // against the contents of the old one and skip a needed upload.
    uint32_t uploadedBytes[4] = {};
};
StateLayer g_layer;

// Indexed by block slot: three 64-byte matrices, four 4-byte vertex values, the lights, and the
// pixel values padded to 32. A change to a struct or array uploaded below must be matched here.
constexpr uint32_t BLOCK_SIZES[4] = {192, 16, LARGEST_BLOCK, 32};

gpu::BlendFactor ColourBlendFactor(int32_t code) {
    // Codes 14 and 15 (blend factor and its inverse) have no counterpart here and act as zero.
    if (code >= 2 && code <= 11) return static_cast<gpu::BlendFactor>(code);
    return gpu::BlendFactor::Zero;
}
// Codes 3, 4, 9 and 10 get alpha factors here, where ColourBlendFactor would cast them as they
// are. Other codes share its path, so 14, 15 and anything out of range end as Zero here too.
gpu::BlendFactor AlphaBlendFactor(int32_t code) {
    switch (code) {
        case 3: return gpu::BlendFactor::SrcAlpha;
        case 4: return gpu::BlendFactor::InvSrcAlpha;
        case 9: return gpu::BlendFactor::DestAlpha;
        case 10: return gpu::BlendFactor::InvDestAlpha;
        default: return ColourBlendFactor(code);
    }
}
// Codes outside 1 to 7 compare as Always, so a zeroed word lets everything pass.
gpu::Compare ComparisonFunc(int32_t code) {
    return code >= 1 && code <= 7 ? static_cast<gpu::Compare>(code) : gpu::Compare::Always;
}
// Codes outside 2 to 8, with 0 and 1 among them, leave the stencil value as it is.
gpu::StencilOp StencilOperation(int32_t code) {
    return code >= 2 && code <= 8 ? static_cast<gpu::StencilOp>(code) : gpu::StencilOp::Keep;
}

// Creates the slot's block on first use and binds it there once; later calls only return the
// handle. A failed creation is reported and leaves the handle 0, so the next upload tries again.
gpu::Handle Block(gpu::Device* device, int slot) {
    if (g_layer.blocks[slot] == 0) {
        g_layer.blocks[slot] = device->CreateUniformBlock(BLOCK_SIZES[slot]);
        if (g_layer.blocks[slot] == 0) {
            Display_CheckResult(gpu::Status::Failed, "GR_D3D_Device->CreateBuffer", __FILE__, __LINE__);
            return 0;
        }
        device->BindUniformBlock(slot, g_layer.blocks[slot]);
        g_layer.uploadedBytes[slot] = 0;
    }
    return g_layer.blocks[slot];
}

void UploadBlock(gpu::Device* device, int slot, const void* data, uint32_t bytes) {
    // Has to come before the comparison: creating the block clears uploadedBytes, which forces the
    // first upload.
    const gpu::Handle h = Block(device, slot);
    if (h == 0) return;
    if (g_layer.uploadedBytes[slot] == bytes && std::memcmp(g_layer.uploaded[slot], data, bytes) == 0) return;
    device->UpdateUniformBlock(h, data, bytes);
    std::memcpy(g_layer.uploaded[slot], data, bytes);
    g_layer.uploadedBytes[slot] = bytes;
}

// The state setters here never raise DIRTY_MATRICES, so code that changes a matrix has to raise it
// through D3DStateManager_MarkDirty.
void UploadMatrices(gpu::Device* device) {
    Matrix data[3];
    Matrix_Get(MATRIX_WORLD, &data[0]);
    Matrix_Get(MATRIX_WORLD_VIEW, &data[1]);
    Matrix_Get(MATRIX_WORLD_VIEW_PROJECTION, &data[2]);  // kept up to date by every matrix change
    UploadBlock(device, BLOCK_MATRICES, data, sizeof data);
}

void UploadVertexMaterial(gpu::Device* device) {
    const DeviceStateBlock& b = g_layer.block;
    struct { uint32_t lightingenable, fogenable; float fogstart, rcpfogrange; } data;
    data.lightingenable = b.lighting;
    data.fogenable = b.fogEnable;
    data.fogstart = b.fogStart;
    const float range = b.fogEnd - b.fogStart;
    // The reciprocal spares the shader a division: fog from 100 to 300 gives 1/200 = 0.005. An
    // empty or reversed range gives 1, which avoids dividing by zero and a negative scale.
    data.rcpfogrange = range > 0.0f ? 1.0f / range : 1.0f;
    UploadBlock(device, BLOCK_VERTEX_MATERIAL, &data, sizeof data);
}

// Lays out the ambient colour, then eight records for kind 0 and eight for kind 1. A light keeps
// its slot number within its kind's group, and the same position in the other group gets the
// unused record.
void UploadLights(gpu::Device* device) {
    float data[4 + 8 * 8 * 2];
    std::memcpy(data, g_layer.ambient, sizeof g_layer.ambient);
    // Disabled lights still fill a record: the colour half is zero so they add no light, and the
    // vector half is not all zero.
    constexpr float UNUSED[8] = {0, 1, 0, 1, 0, 0, 0, 0};
    for (int kind = 0; kind < 2; ++kind) {
        for (int i = 0; i < 8; ++i) {
            // Skips the 4 ambient floats, then 8 floats per record: kind 1, light 2 starts at 4 +
            // (8 + 2) * 8 = 84.
            float* record = data + 4 + (kind * 8 + i) * 8;
            const LightSlot& light = g_layer.lights[i];
            if (light.enabled && light.kind == kind) {
                std::memcpy(record, light.vector, sizeof light.vector);
                std::memcpy(record + 4, light.colour, sizeof light.colour);
            } else {
                std::memcpy(record, UNUSED, sizeof UNUSED);
            }
        }
    }
    UploadBlock(device, BLOCK_LIGHTING, data, sizeof data);
}

void UploadPixelMaterial(gpu::Device* device) {
    const DeviceStateBlock& b = g_layer.block;
    struct {
        uint32_t fogenable;
        float fogcol[3];
        uint32_t alphatestenable;
        float alpharef;
        float pad[2];
    } data{};
    // The zero-initialised struct matters as well as the fields: UploadBlock compares whole bytes,
    // and stray values in pad would make equal states look different.
    data.fogenable = b.fogEnable;
    // Red is the lowest byte of the colour word: 0x0000FF gives (1, 0, 0). The top byte is not
    // used.
    for (int i = 0; i < 3; ++i) data.fogcol[i] = static_cast<float>((b.fogColour >> (8 * i)) & 0xFF) * (1.0f / 255.0f);
    data.alphatestenable = b.alphaTestEnable;
    data.alpharef = static_cast<float>(b.alphaRef) / 255.0f;
    UploadBlock(device, BLOCK_PIXEL_MATERIAL, &data, sizeof data);
}

// Translates one stage's sampler words, indexed by word first and stage second. The bias and the
// two mip limits are floats stored as raw bits, so they need bit_cast; a numeric conversion would
// turn 1.0f into 1065353216.
gpu::SamplerState BuildSampler(int stage) {
    const DeviceStateBlock& b = g_layer.block;
    gpu::SamplerState s;
    const uint32_t mip = b.sampler[SS_MIPFILTER][stage];
    s.mip = mip == 2 ? gpu::MipFilter::Anisotropic : mip == 1 ? gpu::MipFilter::Linear : gpu::MipFilter::Point;
    s.minLinear = b.sampler[SS_MINFILTER][stage] == 1;
    s.magLinear = b.sampler[SS_MAGFILTER][stage] == 1;
    s.wrapU = b.sampler[SS_ADDRESSU][stage] == 0;
    s.wrapV = b.sampler[SS_ADDRESSV][stage] == 0;
    s.mipBias = std::bit_cast<float>(b.sampler[SS_MIPBIAS][stage]);
    s.maxAnisotropy = static_cast<int32_t>(b.sampler[SS_MAXANISO][stage]);
    s.minLod = std::bit_cast<float>(b.sampler[SS_MINMIP][stage]);
    s.maxLod = std::bit_cast<float>(b.sampler[SS_MAXMIP][stage]);
    return s;
}

}  // namespace

// True when drawing a texel whose alpha is 0 would leave the target as it was. It reads
// RenderState(), not the block kept here, and answers false for any case it cannot show to be
// harmless.
bool DeviceState_ClearTexelsChangeNothing() {
    const RenderStateManager& rs = RenderState();
    // The built-in programs discard when the reference is at least the alpha, 0 here.
    if (rs.GetRenderState(RS_ALPHATESTENABLE) != 0 && int32_t(rs.GetRenderState(RS_ALPHAREF)) >= 0) return true;
    // Without blending the source simply replaces the target, transparent or not.
    if (rs.GetRenderState(RS_BLENDENABLE) == 0) return false;
    // A fragment that adds no colour can still write depth or stencil values, so either test being
    // on rules the shortcut out.
    if (rs.GetRenderState(RS_ZTESTENABLE) != 0 || rs.GetRenderState(RS_STENCILENABLE) != 0) return false;
    // Source alpha 0 times any factor adds nothing to the target's alpha; its colour must be
    // weighted by zero, and the target's colour and alpha kept whole.
    using gpu::BlendFactor;
    const BlendFactor src = ColourBlendFactor(int32_t(rs.GetRenderState(RS_SRCBLEND)));
    const BlendFactor dest = ColourBlendFactor(int32_t(rs.GetRenderState(RS_DESTBLEND)));
    const BlendFactor destAlpha = AlphaBlendFactor(int32_t(rs.GetRenderState(RS_DESTBLENDALPHA)));
    // With source alpha 0, InvSrcAlpha is 1 - 0 = 1, the same as One. Ordinary SrcAlpha /
    // InvSrcAlpha blending thus gives colour * 0 + target * 1, the target unchanged.
    const auto keeps = [](BlendFactor f) { return f == BlendFactor::One || f == BlendFactor::InvSrcAlpha; };
    const bool srcZero = src == BlendFactor::Zero || src == BlendFactor::SrcAlpha || src == BlendFactor::SrcAlphaSaturate;
    return srcZero && keeps(dest) && keeps(destAlpha);
}

bool DeviceState_Stage0SamplesNearest() {
    const RenderStateManager& rs = RenderState();
    // As BuildSampler reads them; anisotropic filtering is linear whatever the filter words say.
    return rs.GetSamplerState(0, SS_MAGFILTER) != 1 && rs.GetSamplerState(0, SS_MINFILTER) != 1 &&
           rs.GetSamplerState(0, SS_MIPFILTER) != 2;
}

// Looks only at the mip word, since that is what makes BuildSampler choose anisotropic filtering.
// The result is therefore also true when the min and mag words ask for point sampling.
bool DeviceState_Stage0SamplesBilinear() { return RenderState().GetSamplerState(0, SS_MIPFILTER) != 2; }

void Graphics_SetUsesLayers(bool usesLayers) { g_layer.usesLayers = usesLayers; }
bool Game_UsesLayers() { return g_layer.usesLayers; }

// Hands out the live block for direct writes. Such writes raise no dirty bit, so they need
// D3DStateManager_MarkDirty, and a lighting value written this way does not reach
// D3DStateManager_LightingOn.
DeviceStateBlock& D3DStateManager_Block() { return g_layer.block; }
void D3DStateManager_MarkDirty(uint32_t bits) { g_layer.dirty |= bits; }
uint32_t D3DStateManager_Dirty() { return g_layer.dirty; }
bool D3DStateManager_LightingOn() { return g_layer.lightingCopy != 0; }

// Binding marks the stage's sampler dirty because words set while it was unbound were only stored.
// Stages outside 0 to 7 are ignored.
void D3DStateManager_MarkStageBound(int stage, bool bound) {
    if (stage < 0 || stage >= 8) return;
    if (bound) {
        g_layer.boundStages |= 1u << stage;
        g_layer.dirty |= DIRTY_SAMPLER0 << stage;
    } else {
        g_layer.boundStages &= ~(1u << stage);
    }
}

// Block binds only at creation, so once other blocks have been bound to slots 0 to 3 the built-in
// ones have to be put back. Slots without a block yet are skipped; creation binds them.
void D3DStateManager_BindBuiltinBlocks() {
    gpu::Device* device = Display_Gpu();
    if (device == nullptr) return;
    for (int slot = 0; slot < 4; ++slot)
        if (g_layer.blocks[slot] != 0) device->BindUniformBlock(slot, g_layer.blocks[slot]);
}

void D3DStateManager_SetLight(int slot, const LightSlot& light) {
    if (slot < 0 || slot >= 8) return;
    g_layer.lights[slot] = light;
    g_layer.dirty |= DIRTY_LIGHTS;
}

void D3DStateManager_SetAmbient(const float rgba[4]) {
    std::memcpy(g_layer.ambient, rgba, sizeof g_layer.ambient);
    g_layer.dirty |= DIRTY_LIGHTS;
}

// Stores one state word and marks the group that Apply must send again, without checking whether
// the value changed. Words not listed are ignored, and codes are kept raw until Apply maps them.
void D3DStateManager_SetRenderState(int word, uint32_t value) {
    DeviceStateBlock& b = g_layer.block;
    const int32_t v = static_cast<int32_t>(value);
    switch (word) {
        case RS_ZTESTENABLE:
            b.depthEnable = value != 0;
            // Without layers the depth test switch drives depth writes too, so an RS_ZWRITEENABLE
            // meant to differ from it has to be set afterwards.
            if (!Game_UsesLayers()) b.depthWrite = value != 0;
            g_layer.dirty |= DIRTY_DEPTH_STENCIL;
            break;
        case RS_FILLMODE: b.fillMode = v, g_layer.dirty |= DIRTY_RASTER; break;
        case RS_ZWRITEENABLE: b.depthWrite = value != 0, g_layer.dirty |= DIRTY_DEPTH_STENCIL; break;
        case RS_ALPHATESTENABLE: b.alphaTestEnable = value != 0, g_layer.dirty |= DIRTY_PIXEL_CONSTANTS; break;
        case RS_SRCBLEND: b.srcBlend = v, g_layer.dirty |= DIRTY_BLEND; break;
        case RS_DESTBLEND: b.destBlend = v, g_layer.dirty |= DIRTY_BLEND; break;
        case RS_CULLMODE: b.cullMode = v, g_layer.dirty |= DIRTY_RASTER; break;
        case RS_ZFUNC: b.depthCompare = v, g_layer.dirty |= DIRTY_DEPTH_STENCIL; break;
        case RS_ALPHAREF: b.alphaRef = v, g_layer.dirty |= DIRTY_PIXEL_CONSTANTS; break;
        case RS_BLENDENABLE: b.blendEnable = value != 0, g_layer.dirty |= DIRTY_BLEND; break;
        case RS_FOGENABLE:
            b.fogEnable = value != 0;
            // The enable flag is in both the vertex and the pixel block, so both have to be sent
            // again.
            g_layer.dirty |= DIRTY_PIXEL_CONSTANTS | DIRTY_VERTEX_CONSTANTS;
            break;
        case RS_FOGCOLOR: b.fogColour = value, g_layer.dirty |= DIRTY_PIXEL_CONSTANTS; break;
        case RS_FOGSTART: b.fogStart = std::bit_cast<float>(value), g_layer.dirty |= DIRTY_VERTEX_CONSTANTS; break;
        case RS_FOGEND: b.fogEnd = std::bit_cast<float>(value), g_layer.dirty |= DIRTY_VERTEX_CONSTANTS; break;
        case RS_LIGHTING:
            b.lighting = value != 0;
            // D3DStateManager_LightingOn answers from this copy; each change of b.lighting has to
            // update it, as SetDefaults and Restore do.
            g_layer.lightingCopy = b.lighting;
            g_layer.dirty |= DIRTY_VERTEX_CONSTANTS;
            break;
        case RS_COLORWRITEENABLE: b.colourWriteMask = v, g_layer.dirty |= DIRTY_BLEND; break;
        case RS_STENCILENABLE: b.stencilEnable = value != 0, g_layer.dirty |= DIRTY_DEPTH_STENCIL; break;
        case RS_STENCILFAIL: b.stencilFail = v, g_layer.dirty |= DIRTY_DEPTH_STENCIL; break;
        case RS_STENCILZFAIL: b.stencilDepthFail = v, g_layer.dirty |= DIRTY_DEPTH_STENCIL; break;
        case RS_STENCILPASS: b.stencilPass = v, g_layer.dirty |= DIRTY_DEPTH_STENCIL; break;
        case RS_STENCILFUNC: b.stencilCompare = v, g_layer.dirty |= DIRTY_DEPTH_STENCIL; break;
        case RS_STENCILREF: b.stencilRef = v, g_layer.dirty |= DIRTY_DEPTH_STENCIL; break;
        case RS_STENCILMASK: b.stencilReadMask = v, g_layer.dirty |= DIRTY_DEPTH_STENCIL; break;
        case RS_STENCILWRITEMASK: b.stencilWriteMask = v, g_layer.dirty |= DIRTY_DEPTH_STENCIL; break;
        case RS_SRCBLENDALPHA: b.srcBlendAlpha = v, g_layer.dirty |= DIRTY_BLEND; break;
        case RS_DESTBLENDALPHA: b.destBlendAlpha = v, g_layer.dirty |= DIRTY_BLEND; break;
        default: break;
    }
}

void D3DStateManager_SetSamplerState(int stage, int k, uint32_t value) {
    if (stage < 0 || stage >= 8 || k < 0 || k > 8) return;
    g_layer.block.sampler[k][stage] = value;
    // An unbound stage raises no bit here; D3DStateManager_MarkStageBound raises it once the stage
    // is used.
    if (g_layer.boundStages & (1u << stage)) g_layer.dirty |= DIRTY_SAMPLER0 << stage;
}

// Sends only the dirty groups. Without a device it returns with the bits untouched, so the changes
// go out on a later call.
void D3DStateManager_Apply(bool builtinShaders) {
    if (g_layer.dirty == 0) return;
    gpu::Device* device = Display_Gpu();
    if (device == nullptr) return;
    const DeviceStateBlock& b = g_layer.block;
    if (builtinShaders) {
        if (g_layer.dirty & DIRTY_MATRICES) UploadMatrices(device);
        if (g_layer.dirty & DIRTY_VERTEX_CONSTANTS) UploadVertexMaterial(device);
        if (g_layer.dirty & DIRTY_LIGHTS) UploadLights(device);
        if (g_layer.dirty & DIRTY_PIXEL_CONSTANTS) UploadPixelMaterial(device);
    }
    if (g_layer.dirty & DIRTY_BLEND) {
        gpu::BlendState s;
        s.enable = b.blendEnable != 0;
        s.srcColour = ColourBlendFactor(b.srcBlend);
        s.destColour = ColourBlendFactor(b.destBlend);
        s.srcAlpha = AlphaBlendFactor(b.srcBlendAlpha);
        s.destAlpha = AlphaBlendFactor(b.destBlendAlpha);
        s.writeMask = static_cast<uint8_t>(b.colourWriteMask & 15);
        device->SetBlend(s);
    }
    if (g_layer.dirty & DIRTY_DEPTH_STENCIL) {
        gpu::DepthStencilState s;
        s.depthEnable = b.depthEnable != 0;
        s.depthWrite = b.depthWrite != 0;
        s.depthCompare = ComparisonFunc(b.depthCompare);
        s.stencilEnable = b.stencilEnable != 0;
        s.stencilReadMask = static_cast<uint8_t>(b.stencilReadMask);
        s.stencilWriteMask = static_cast<uint8_t>(b.stencilWriteMask);
        s.stencilFail = StencilOperation(b.stencilFail);
        s.stencilDepthFail = StencilOperation(b.stencilDepthFail);
        s.stencilPass = StencilOperation(b.stencilPass);
        s.stencilCompare = ComparisonFunc(b.stencilCompare);
        // The reference and both masks are cut to their low 8 bits, so a reference of 256 acts as
        // 0.
        device->SetDepthStencil(s, static_cast<uint8_t>(b.stencilRef));
    }
    if (g_layer.dirty & DIRTY_RASTER) {
        gpu::RasterState s;
        // Fill codes 1 and 2 both draw wireframe; others, including the default 3, draw solid.
        s.fill = (b.fillMode == 1 || b.fillMode == 2) ? gpu::FillMode::Wireframe : gpu::FillMode::Solid;
        s.cull = b.cullMode == 1 ? gpu::CullMode::Front : b.cullMode == 2 ? gpu::CullMode::Back : gpu::CullMode::None;
        device->SetRaster(s);
    }
    if (g_layer.dirty & DIRTY_SAMPLERS) {
        for (int stage = 0; stage < 8; ++stage) {
            if (g_layer.dirty & (DIRTY_SAMPLER0 << stage)) device->SetSampler(stage, BuildSampler(stage));
        }
    }
    // When other shaders draw, the constant buffer bits stay set, so the next built-in draw still
    // uploads what changed in between.
    g_layer.dirty = builtinShaders ? 0 : (g_layer.dirty & DIRTY_CONSTANT_BUFFERS);
}

// Resets only the fields named here; the rest of the block keeps its values.
void D3DStateManager_SetDefaults() {
    DeviceStateBlock& b = g_layer.block;
    b.srcBlend = b.srcBlendAlpha = 2;   // one
    b.destBlend = b.destBlendAlpha = 1; // zero
    b.cullMode = 0;
    b.lighting = 1;
    g_layer.lightingCopy = 1;
    b.blendEnable = 0;
    b.depthEnable = 1;
    b.fillMode = 3;
    // Matrices and lights live outside the block and are not touched here, so their bits are left
    // as they were.
    g_layer.dirty |= DIRTY_ALL & ~(DIRTY_MATRICES | DIRTY_LIGHTS);
}

// Keeps a single copy, not a stack: a second Save before Restore replaces the first.
void D3DStateManager_Save() { g_layer.saved = g_layer.block; }

void D3DStateManager_Restore() {
    g_layer.block = g_layer.saved;
    g_layer.lightingCopy = g_layer.block.lighting;
    // The restored block may differ from the device in any group, so all the groups it feeds are
    // marked instead of compared.
    g_layer.dirty |= DIRTY_ALL & ~(DIRTY_MATRICES | DIRTY_LIGHTS);
}

// Drops the uniform blocks but keeps the recorded state and lights; with every bit dirty, the next
// built-in Apply rebuilds the blocks and sends everything. Handles are forgotten even without a
// device, so a stale one is never used on a new device.
void D3DStateManager_Release() {
    gpu::Device* device = Display_Gpu();
    for (gpu::Handle& h : g_layer.blocks) {
        if (h != 0 && device != nullptr) device->DestroyUniformBlock(h);
        h = 0;
    }
    for (uint32_t& bytes : g_layer.uploadedBytes) bytes = 0;  // a new device starts with nothing
    g_layer.dirty = DIRTY_ALL;
}
