// The device state layer: turns the render-state words (RenderState_Manager.h) into the GPU
// layer's blend, depth-stencil, raster and sampler states and fills the built-in shaders'
// uniform blocks.
//
// It keeps a mirror of the device state (`DeviceStateBlock`) and dirty bits. The render-state
// manager writes single words into the block; just before each draw the vertex builder calls
// D3DStateManager_Apply, which rebuilds only what is dirty. Internal draws (the clear quad, the
// frame-target blit) save the block, change it directly and restore it, bypassing the words.
//
// Uniform blocks, laid out with std140 so that every offset below is the one the shaders read:
//   slot 0  ModelViewProjectionConstantBuffer, 192 bytes: worldmat, worldviewmat, worldviewprojmat
//           (row-major 4 x 4 floats each);
//   slot 1  VertexMaterialConstantBuffer, 16 bytes: lightingenable, fogenable (uint), fogstart,
//           rcpfogrange (float; 1.0 when fog end - fog start is not positive);
//   slot 2  LightingConstantBuffer, 528 bytes: ambientcol (4 floats), m_dirlights[8] and
//           m_pointlights[8], each record x, y, z, w, red, green, blue, alpha;
//   slot 3  MaterialConstantBuffer (pixel side), 32 bytes: fogenable (uint), fogcol r, g, b
//           (floats, bytes of the fog colour / 255), alphatestenable (uint), alpharef (ref / 255),
//           8 bytes of padding.
// GLSL has one name space for block names and their members across a program's stages, which
// is why the vertex-side material block carries its own name and an instance name.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "platform/gpu/Gpu_Device.h"

struct DeviceStateBlock {
    int32_t srcBlend, destBlend, srcBlendAlpha, destBlendAlpha;
    int32_t colourWriteMask;
    uint8_t blendEnable, depthEnable;
    int32_t depthCompare;
    uint8_t depthWrite, lighting;
    int32_t cullMode, fillMode;
    uint32_t sampler[9][8];  // sampler word k (0..8) of stage s at [k][s]
    uint8_t alphaTestEnable;
    int32_t alphaRef;
    uint8_t fogEnable;
    uint32_t fogColour;
    float fogStart, fogEnd;
    uint8_t stencilEnable;
    int32_t stencilRef, stencilReadMask, stencilWriteMask, stencilCompare;
    int32_t stencilFail, stencilDepthFail, stencilPass;
};

enum DeviceDirty : uint32_t {
    DIRTY_MATRICES = 0x1,
    DIRTY_BLEND = 0x2,
    DIRTY_DEPTH_STENCIL = 0x4,
    DIRTY_RASTER = 0x8,
    DIRTY_SAMPLER0 = 0x10,  // << stage
    DIRTY_SAMPLERS = 0xFF0,
    DIRTY_PIXEL_CONSTANTS = 0x1000,
    DIRTY_VERTEX_CONSTANTS = 0x2000,
    DIRTY_LIGHTS = 0x4000,
    DIRTY_CONSTANT_BUFFERS = 0x7001,
    DIRTY_ALL = 0x7FFF,
};

// Uniform slots of the built-in blocks.
enum BuiltinBlockSlot : int { BLOCK_MATRICES = 0, BLOCK_VERTEX_MATERIAL = 1, BLOCK_LIGHTING = 2, BLOCK_PIXEL_MATERIAL = 3 };

// Stores one render word in the block and sets its dirty bit; words 0, 3, 11, 14, 16, 19, 20,
// 22, 23 and 33 are ignored.
void D3DStateManager_SetRenderState(int word, uint32_t value);
// Stages 0..7, words 0..8; the stage's dirty bit only while a texture is bound to it.
void D3DStateManager_SetSamplerState(int stage, int k, uint32_t value);
// Before a draw: rebuilds what is dirty. `builtinShaders` false (a user shader is current)
// leaves the uniform-block bits set for the next built-in draw.
void D3DStateManager_Apply(bool builtinShaders);
void D3DStateManager_SetDefaults();
void D3DStateManager_Save();
void D3DStateManager_Restore();
// Binds the built-in uniform blocks to their slots again (after a user program used the slots).
void D3DStateManager_BindBuiltinBlocks();
// Forgets every state object and uniform block (device lost, shut-down).
void D3DStateManager_Release();

// Direct access for the internal draws and the vertex builder.
DeviceStateBlock& D3DStateManager_Block();
void D3DStateManager_MarkDirty(uint32_t bits);
uint32_t D3DStateManager_Dirty();
// The byte copy of the lighting value the vertex builder chooses its shaders by.
bool D3DStateManager_LightingOn();
// Called by texture binding: a stage that gets a texture has its sampler rebuilt at the next draw.
void D3DStateManager_MarkStageBound(int stage, bool bound);

// What a draw made now under the current render words (the ones its batch will be drawn with)
// does with a texel of alpha 0 through the built-in programs: true when it changes nothing in
// the target, because the alpha test discards it or because blending keeps the target's colour
// and alpha as they are and no depth or stencil is tested or written. Callers may then leave such
// texels out of what they draw.
bool DeviceState_ClearTexelsChangeNothing();
// Stage 0 samples the nearest texel under the current sampler words (no filter reads a
// neighbouring texel; the mip levels are the texture's affair).
bool DeviceState_Stage0SamplesNearest();
// Stage 0 samples the nearest texel or filters the texels within one texel of its point (linear,
// not anisotropic: no filter reads further).
bool DeviceState_Stage0SamplesBilinear();

// The fixed-function light slots the lighting block is made from (filled by the light built-ins).
struct LightSlot {
    bool enabled = false;
    int32_t kind = 0;  // 0 directional, 1 point
    float vector[4] = {0, 0, 0, 0};  // direction of travel, or position and range in w
    float colour[4] = {0, 0, 0, 0};  // red, green, blue, alpha in 0..1
};
void D3DStateManager_SetLight(int slot, const LightSlot& light);
void D3DStateManager_SetAmbient(const float rgba[4]);

// The game's data-file generation flag (major version above 1): start-up sets it from the data
// file; until then it is true, the generation our own data files are.
void Graphics_SetUsesLayers(bool usesLayers);
bool Game_UsesLayers();
