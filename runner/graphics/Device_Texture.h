// Device textures and the render target in use: the small core the device code needs (the frame
// target, the white texture, read-back), on which the full texture and surface code builds.
//
// A DeviceTexture is the engine-side record of one texture or render target; its GPU objects
// are made on first use (DeviceTexture_Prepare) and forgotten when the device is lost, after
// which the next use makes them again: textures from the pixels they keep, render targets empty.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gpu/Gpu_Device.h"

struct DeviceTexture {
    int32_t width = 0, height = 0;
    bool renderTarget = false;
    bool withDepth = false;
    std::vector<uint32_t> pixels;  // what a plain texture is made from again after a lost device
    gpu::Handle texture = 0;
    gpu::Handle depth = 0;
    gpu::Handle target = 0;
};

// A texture of width x height made from `pixels` (R, G, B, A bytes, rows top to bottom; null
// for transparent black). Null when the size is not positive.
DeviceTexture* DeviceTexture_Create(int32_t width, int32_t height, const uint32_t* pixels);
// A render target, with a depth-stencil buffer when asked.
DeviceTexture* DeviceTexture_CreateRenderTarget(int32_t width, int32_t height, bool withDepth);
void DeviceTexture_Free(DeviceTexture* texture);
// Makes the GPU objects when they do not exist; false (reported) when that fails.
bool DeviceTexture_Prepare(DeviceTexture* texture);
// Binds a texture (or none) to a sampler stage 0..7.
void DeviceTexture_BindStage(int stage, DeviceTexture* texture);
// Every stage gets the white texture.
void DeviceTexture_ResetStages();
// Forgets the GPU part of every texture (device lost or shut down).
void Texture_FlushAll();
// Releases the GPU copy of every plain texture; each is made again from its pixels when next
// used. Render targets keep theirs, since what was drawn into them exists nowhere else.
void Texture_FlushPlain();

// The built-in 1 x 1 opaque white texture.
void Display_CreateBuiltinTextures();
void Display_FreeBuiltinTextures();
DeviceTexture* Display_WhiteTexture();

// The render target of colour slot 0: null for the back buffer.
void RenderTarget_Set(DeviceTexture* target);
DeviceTexture* RenderTarget_Current();
// A small stack of targets for internal draws that borrow another target.
void RenderTarget_Push();
void RenderTarget_Pop();
