// Device textures: the engine-side record of every texture and render target (texture pages,
// surfaces, glyph caches, built-in images, the frame target, the white texture), the stored
// page-image forms they are made from, and binding to the eight sampler stages.
//
// A DeviceTexture keeps what its GPU objects are made from: a pixel copy (textures made from
// pixels), a stored image (texture pages: "RAW ", PNG, or the QOI forms, kept encoded until first
// use), or nothing (render targets). The GPU part is made on first use (DeviceTexture_Prepare,
// also from a bind, a read-back or a target change), rebuilt when the mip mode asks for a
// different chain, and forgotten when the device is lost or the texture flushed; the next use
// makes it again. Mip chains are built on the CPU, once per creation.
//
// Stored image forms (first four bytes):
//   "RAW "      u32 tag, width, height, depth flag (1: 16-bit B5G6R5 pixels, kind 11; else 32-bit
//               RGBA, kind 6); pixels from byte 16, rows top to bottom
//   0x89 "PNG"  a PNG file (kind 6)
//   "fioq"      the QOI form, "2zoq" the same compressed with bzip2 (kind 6), Image_Qoi.h
// Images larger than the device allows show one message and get no GPU part; they draw as white.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gpu/Gpu_Device.h"

// Texture kinds (the record's format code).
enum DeviceTextureKind : int32_t {
    TEXKIND_BC1 = 1, TEXKIND_BC1_ALT = 2, TEXKIND_BC2 = 3, TEXKIND_BC2_ALT = 4, TEXKIND_BC3 = 5,
    TEXKIND_RGBA8 = 6, TEXKIND_R16F = 9, TEXKIND_R32F = 10, TEXKIND_B5G6R5 = 11,
};

// Record flags.
enum DeviceTextureFlags : uint32_t {
    DTEX_NO_SCALE = 0x2,       // the decoders' global down-scaling does not apply
    DTEX_WANTS_MIPS = 0x10,    // the page's data-file entry asks for mipmaps
    DTEX_CREATED = 0x80,       // the GPU part was made since the last release
    DTEX_KEEP = 0x100,         // kept by draw_texture_flush
    DTEX_DEPTH = 0x200,        // render target with a depth buffer
};

// Flags of DeviceTexture_Create.
enum DeviceTextureCreateFlags : uint32_t {
    DTEX_CREATE_TARGET = 0x2, DTEX_CREATE_DEPTH = 0x4, DTEX_CREATE_MIPS = 0x20, DTEX_CREATE_KEEP = 0x40,
};

// GPU part flags.
enum DeviceTextureGpuFlags : uint32_t { DTEX_GPU_MIP_CAPABLE = 0x4, DTEX_GPU_HAS_MIPS = 0x8 };

// Mip modes of DeviceTexture_Prepare: -1 never remakes, 0 no mips, 1 mips when the texture can
// have them, 2 mips when the record asks for them (DTEX_WANTS_MIPS).
enum MipMode : int32_t { MIPMODE_KEEP = -1, MIPMODE_OFF = 0, MIPMODE_ON = 1, MIPMODE_ASKED = 2 };

struct DeviceTexture {
    int32_t kind = TEXKIND_RGBA8;
    int32_t width = 0, height = 0;
    int32_t mipLevelsWanted = 0;  // 0: the full chain
    int32_t pageIndex = -1;       // the texture page that owns it, -1 when none
    uint32_t flags = 0;
    bool renderTarget = false;
    bool withDepth = false;
    // The device's back buffer (the frame target): drawn into as target 0 and read back from
    // the device, with no GPU objects of its own; never sampled.
    bool backBuffer = false;
    std::vector<uint32_t> pixels;  // the pixel copy (textures made from pixels)
    const uint8_t* image = nullptr;  // the stored image, or null
    size_t imageSize = 0;
    bool ownsImage = false;          // the image is a QN_ALLOC block freed with the record
    // The GPU part.
    gpu::Handle texture = 0;
    gpu::Handle depth = 0;
    gpu::Handle target = 0;
    uint32_t gpuFlags = 0;
    int32_t levels = 0;
};

// Size and form of a decoded stored image.
struct TextureInfo {
    int32_t width = 0, height = 0, bitsPerPixel = 0, kind = 0;
};

// A texture of width x height made from `pixels` (R, G, B, A bytes, rows top to bottom; null
// for transparent black). Null when the size is not positive.
DeviceTexture* DeviceTexture_Create(int32_t width, int32_t height, const uint32_t* pixels);
// A texture or render target by flags (DTEX_CREATE_*) and kind. Render targets keep their size and
// get no pixel copy; other textures are clamped to the largest texture size and get a transparent
// pixel copy. A zero width or height gives an empty record of that kind.
DeviceTexture* DeviceTexture_Create(int32_t width, int32_t height, int32_t mipLevels, uint32_t flags, int32_t kind);
// A render target, with a depth-stencil buffer when asked.
DeviceTexture* DeviceTexture_CreateRenderTarget(int32_t width, int32_t height, bool withDepth);
// The record of the device's back buffer at its current size (a render target with depth and
// stencil that lives as long as the device, whatever it is).
DeviceTexture* DeviceTexture_CreateBackBuffer(int32_t width, int32_t height);
DeviceTexture* DeviceTexture_CreateFromPixels(const uint32_t* pixels, int32_t width, int32_t height);
// A record over a stored image (not copied; the caller keeps it alive, or sets ownsImage on the
// record to hand over a QN_ALLOC block). Only the header is read. Null for an unknown form or an
// unreadable header ("an error occured"). With `allowScale` false the record is exempt from the
// global down-scaling.
DeviceTexture* TextureData_Decode(const uint8_t* image, size_t size, TextureInfo* info, bool allowScale);
void DeviceTexture_Free(DeviceTexture* texture);

// Copies a source of sw x sh pixels into the pixel copy, repeating its last column and row once
// past its edge when it is smaller than the texture (so filtering at the edge does not bleed), then
// uploads the whole copy when the GPU part exists.
void DeviceTexture_SetPixels(DeviceTexture* texture, int32_t sw, int32_t sh, const uint32_t* pixels);
// Uploads a rectangle of the pixel copy. False without a pixel copy.
bool DeviceTexture_UpdateRegion(DeviceTexture* texture, int32_t x, int32_t y, int32_t w, int32_t h);

// Makes the GPU part when it does not exist; false (reported) when that fails.
bool DeviceTexture_Prepare(DeviceTexture* texture);
// Remakes the GPU part when its mip state does not suit `mipMode`, makes it when missing, from
// `pixels` (w x h) when given instead of the stored image. False without a GPU part afterwards.
bool DeviceTexture_Prepare(DeviceTexture* texture, bool resolve, int32_t mipMode, const uint32_t* pixels,
                           int32_t w, int32_t h);
// Prepare with the mip enable word of stage 0.
bool DeviceTexture_Prefetch(DeviceTexture* texture);
bool DeviceTexture_PrefetchWithPixels(DeviceTexture* texture, const uint32_t* pixels, int32_t w, int32_t h);
// Releases the GPU part (the record stays and makes it again on next use).
void DeviceTexture_ReleaseGPU(DeviceTexture* texture);
// Forgets the texture as the batch texture and releases its GPU part.
void DeviceTexture_Flush(DeviceTexture* texture);

// Binds a texture (or none: the white texture) to a sampler stage 0..7, prepared with the stage's
// mip enable word. Refused with a console line when it is the current render target.
void DeviceTexture_BindStage(int stage, DeviceTexture* texture);
// Every stage gets the white texture.
void DeviceTexture_ResetStages();
// How many times a stage got a different texture since start (the debug overlay's count).
uint64_t DeviceTexture_ChangeCount();
// Forgets the GPU part of every texture (device lost or shut down).
void Texture_FlushAll();
// Releases the GPU copy of every texture not kept (DTEX_KEEP) and not a render target; each is
// made again when next used. Render targets keep theirs, since what was drawn into them exists
// nowhere else.
void Texture_FlushPlain();
// Every live record, newest last.
const std::vector<DeviceTexture*>& DeviceTexture_All();

// The built-in 16 x 16 opaque white texture.
void Display_CreateBuiltinTextures();
void Display_FreeBuiltinTextures();
DeviceTexture* Display_WhiteTexture();

// The render target of colour slot 0: null for the back buffer.
void RenderTarget_Set(DeviceTexture* target);
DeviceTexture* RenderTarget_Current();
// A small stack of targets (surfaces set as targets, internal draws that borrow another target):
// a push beyond RENDER_TARGET_STACK_DEPTH and a pop of an empty stack answer false.
constexpr int32_t RENDER_TARGET_STACK_DEPTH = 8;
bool RenderTarget_Push();
bool RenderTarget_Pop();
// Forgets every pushed target (the surfaces that pushed them are gone).
void RenderTarget_ClearStack();

// The CPU mip chain: the next level of a w x h level (each side halved, never below 1). A level
// one pixel wide or high averages pairs; any other averages 2 x 2 blocks; channels round down.
void MipChain_NextLevel(const uint32_t* src, int32_t w, int32_t h, uint32_t* dst);
// Levels of a full chain down to 1 x 1 for a w x h texture.
int32_t MipChain_LevelCount(int32_t w, int32_t h);
