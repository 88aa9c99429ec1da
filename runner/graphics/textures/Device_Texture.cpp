/*
 * Owns the textures of the run and builds their GPU side on demand. Creating or decoding a texture
 * only records its size, flags and pixel source; DeviceTexture_Prepare, reached from binding,
 * prefetching or setting a target, makes the GPU part from the pixel copy, the stored image or
 * pixels handed in. The GPU part can be dropped and built again later, while the content of a
 * render target lives on the device alone. The shared registry holds the live list, the eight
 * stage bindings, the current target and its stack, and vertices still batched are flushed before
 * a target change or a free can affect them.
 */
#include "runner/graphics/textures/Device_Texture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runner/graphics/state/Device_StateManager.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/images/Image_Decode.h"
#include "runner/graphics/images/Image_Png.h"
#include "runner/graphics/images/Image_Qoi.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/memory/MemoryManager.h"

namespace {

constexpr int32_t MAX_DIMENSION = IMAGE_MAX_DIMENSION;
constexpr size_t RAW_HEADER = 16;

// The pointers in stages, target and targetStack do not own anything; DeviceTexture_Free takes a
// texture out of each of them before deleting it.
struct TextureRegistry {
    std::vector<DeviceTexture*> live;
    // Pages decode into one buffer kept between them, so loading many pages touches fresh memory
    // once instead of once a page.
    uint32_t* scratch = nullptr;
    size_t scratchCapacity = 0;
    DeviceTexture* stages[8] = {};
    DeviceTexture* white = nullptr;
    DeviceTexture* target = nullptr;
    std::vector<DeviceTexture*> targetStack;
};
TextureRegistry g_textures;

uint32_t ReadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The size is tested first, so the 16 header bytes can be read once this is true: the tag, width,
// height and a format word.
bool IsRaw(const uint8_t* image, size_t size) { return size >= RAW_HEADER && std::memcmp(image, "RAW ", 4) == 0; }

// Drops the device objects but leaves the pixel copy or stored image, from which the next prepare
// can build them again. Without a device the handles are just forgotten. A second call does
// nothing more, because the handles are zero by then.
void ReleaseGpuPart(DeviceTexture* t, gpu::Device* device) {
    if (device != nullptr) {
        if (t->target != 0) device->DestroyTarget(t->target);
        if (t->depth != 0) device->DestroyTexture(t->depth);
        if (t->texture != 0) device->DestroyTexture(t->texture);
    }
    t->target = t->depth = t->texture = 0;
    t->gpuFlags = 0;
    t->levels = 0;
    // The flag pairs the page notifications: SetupGpuPart reports true once when it sets the flag,
    // and this reports false once when it clears it.
    if (t->flags & DTEX_CREATED) {
        t->flags &= ~DTEX_CREATED;
        TexturePage_OnDeviceChange(t, false);
    }
}

DeviceTexture* Register(DeviceTexture* t) {
    g_textures.live.push_back(t);
    return t;
}

// The smaller of the device's limit and the image limit; the image limit alone while the device
// reports none.
int32_t MaxDimension() {
    const int32_t device = Display_GetMaxTextureSize();
    return device > 0 ? std::min(device, MAX_DIMENSION) : MAX_DIMENSION;
}

// The size a stored image decodes to: PNG and QOI pages halve by the texture scale unless exempt.
void DecodedSize(const DeviceTexture* t, int32_t* w, int32_t* h) {
    *w = t->width, *h = t->height;
    if (IsRaw(t->image, t->imageSize) || (t->flags & DTEX_NO_SCALE)) return;
    // Halving stops as soon as one side is below 2, so a side never reaches 0. With a scale of 4,
    // a 1000 x 3 page becomes 500 x 1 and stays there.
    for (int32_t s = Texture_GetGlobalScale(); s > 1 && *w >= 2 && *h >= 2; s /= 2) *w /= 2, *h /= 2;
}

// A B5G6R5 word (blue in the low bits) as an opaque RGBA word.
uint32_t Expand565(uint16_t p) {
    const uint32_t b = p & 31, g = (p >> 5) & 63, r = p >> 11;
    // The top bits of each channel are repeated in its low bits, so the range stays full: 31
    // becomes 248 | 7 = 255, and 0 stays 0.
    return ((r << 3) | (r >> 2)) | ((g << 2) | (g >> 4)) << 8 | ((b << 3) | (b >> 2)) << 16 | 0xFF000000u;
}

// The pixels a GPU part is made from, and what has to be freed afterwards.
struct Source {
    // May point into converted, the shared scratch buffer, the PNG reader's memory, the texture's
    // own copy or the caller's array, so the Source has to live until the upload is done.
    const uint32_t* pixels = nullptr;
    int32_t w = 0, h = 0;
    uint32_t* decoded = nullptr;  // PixelData_Free
    bool pngHeld = false;         // ReadPNG_FreeState
    std::vector<uint32_t> converted;

    ~Source() {
        PixelData_Free(decoded);
        if (pngHeld) ReadPNG_FreeState();
    }
};

// Decodes the stored image. False (with "an error occured") when it cannot be read.
bool DecodeStored(const DeviceTexture* t, Source& s) {
    const uint8_t* image = t->image;
    const bool scale = (t->flags & DTEX_NO_SCALE) == 0;
    if (IsRaw(image, t->imageSize)) {
        const uint32_t w = ReadU32(image + 4), h = ReadU32(image + 8);
        // Computed in 64 bits, so a large width and height from the header cannot wrap round and
        // pass the size test. Format word 1 means 2 bytes a pixel, other values 4.
        const uint64_t bytes = (ReadU32(image + 12) == 1 ? 2u : 4u) * uint64_t(w) * h;
        // The subtraction cannot go below zero, because IsRaw has already made sure of 16 bytes.
        if (w == 0 || h == 0 || w > uint32_t(MAX_DIMENSION) * 4 || h > uint32_t(MAX_DIMENSION) * 4 ||
            bytes > t->imageSize - RAW_HEADER) {
            MainConsole->Printf("%s", "an error occured\n");
            return false;
        }
        s.w = int32_t(w), s.h = int32_t(h);
        if (t->kind == TEXKIND_B5G6R5) {
            s.converted.resize(size_t(w) * h);
            for (size_t i = 0; i < s.converted.size(); ++i) {
                s.converted[i] = Expand565(uint16_t(image[RAW_HEADER + 2 * i] | image[RAW_HEADER + 2 * i + 1] << 8));
            }
            s.pixels = s.converted.data();
        } else {
            s.converted.resize(size_t(w) * h);
            // Copied rather than pointed at, since the stored bytes need not be aligned for 32-bit
            // reads.
            std::memcpy(s.converted.data(), image + RAW_HEADER, s.converted.size() * 4);
            s.pixels = s.converted.data();
        }
        return true;
    }
    if (Image_IsPng(image, t->imageSize)) {
        // Set before the read, so the destructor frees the reader's state on the failure path too.
        s.pngHeld = true;
        s.pixels = reinterpret_cast<const uint32_t*>(ReadPNG(image, t->imageSize, &s.w, &s.h, scale));
        return s.pixels != nullptr;
    }
    if (QoiImage_IsQoi(image, t->imageSize)) {
        // The buffer and its capacity go in by address and stay in the registry for the next page.
        // The pixels are therefore valid only until another QOI page is decoded into it.
        if (!QoiImage_DecodeInto(image, t->imageSize, &g_textures.scratch, &g_textures.scratchCapacity, &s.w, &s.h)) {
            MainConsole->Printf("%s", "an error occured\n");
            return false;
        }
        int32_t halvings = 0;
        // Counts how often the scale can be halved before it reaches 1: 4 gives two halvings, 2
        // gives one, and 1 gives none.
        for (int32_t f = scale ? Texture_GetGlobalScale() : 1; f > 1; f /= 2) ++halvings;
        Image_HalveTimes(g_textures.scratch, &s.w, &s.h, halvings);
        s.pixels = g_textures.scratch;
        return true;
    }
    return false;
}

void ReportOversize(const DeviceTexture* t) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "Attempting to create a texture of size %d x %d in SetupD3DTexture, this is bigger than the maximum "
                  "allowable dimension (%d)\n",
                  t->width, t->height, MaxDimension());
    Display_ShowMessage(text);
}

// Makes the colour texture, the optional depth texture and the target that joins them. gpuFlags
// stays 0, so MipStateSuits accepts a render target in each mode and a change of mip setting never
// rebuilds it, which would lose its content.
bool SetupRenderTarget(DeviceTexture* t, gpu::Device* device) {
    t->texture = device->CreateTexture(t->width, t->height, 1, gpu::TextureFormat::RGBA8, nullptr);
    if (t->texture == 0) {
        Display_CheckResult(gpu::Status::Failed, "GR_D3D_Device->CreateTexture2D", __FILE__, __LINE__);
        return false;
    }
    if (t->withDepth) t->depth = device->CreateTexture(t->width, t->height, 1, gpu::TextureFormat::Depth24Stencil8, nullptr);
    t->target = device->CreateTarget(t->texture, t->depth);
    if (t->target == 0) {
        Display_CheckResult(gpu::Status::Failed, "GR_D3D_Device->CreateRenderTargetView", __FILE__, __LINE__);
        // Gives back the textures made so far and zeroes the handles; otherwise
        // DeviceTexture_Prepare would see a texture and report success.
        ReleaseGpuPart(t, device);
        return false;
    }
    t->levels = 1;
    // A new target starts transparent black, as a fresh texture does.
    device->BindTarget(t->target);
    const float zero[4] = {0, 0, 0, 0};
    device->Clear(gpu::CLEAR_COLOUR | gpu::CLEAR_DEPTH_STENCIL, zero, 1.0f, 0);
    // Clearing needed the new target bound, so the current one is bound again afterwards. When
    // RenderTarget_Set is the caller, the current target is already this texture.
    const DeviceTexture* current = g_textures.target;
    device->BindTarget(current != nullptr ? current->target : 0);
    return true;
}

// Uploads levels 1.. of the chain, built from level 0 in two alternating buffers.
void UploadChain(gpu::Device* device, DeviceTexture* t, const uint32_t* level0, int32_t w, int32_t h) {
    std::vector<uint32_t> buffers[2];
    // Both buffers have the size of level 1, the largest level built here, so the smaller ones fit
    // as well.
    buffers[0].resize(size_t(std::max(1, w / 2)) * std::max(1, h / 2));
    buffers[1].resize(buffers[0].size());
    const uint32_t* src = level0;
    for (int32_t level = 1; level < t->levels && (w > 1 || h > 1); ++level) {
        // Level 1 goes to buffer 1, level 2 to buffer 0 and so on, so a level is never written
        // over the one it is averaged from.
        uint32_t* dst = buffers[level & 1].data();
        MipChain_NextLevel(src, w, h, dst);
        w = std::max(1, w / 2), h = std::max(1, h / 2);
        Display_CheckResult(device->UpdateTexture(t->texture, level, 0, 0, w, h, dst, w * 4),
                            "GR_D3D_Context->UpdateSubresource", __FILE__, __LINE__);
        src = dst;
    }
    t->gpuFlags |= DTEX_GPU_HAS_MIPS;
}

// A plain QOI page made without a mip chain or a halving is uploaded a band of rows at a time as
// it is decoded, so the page's pixels are never held whole on this side (the device keeps its own
// copy): for a large page that is most of what a start holds before its first frame. 0 for any
// other page, or when the device makes no texture: the caller then goes the way of the others.
constexpr int32_t QOI_BAND_ROWS = 32;
gpu::Handle UploadQoiInBands(const DeviceTexture* t, gpu::Device* device) {
    // A page that must be halved needs its neighbouring rows together, so it is left to the
    // whole-page way.
    if (t->kind != TEXKIND_RGBA8 || ((t->flags & DTEX_NO_SCALE) == 0 && Texture_GetGlobalScale() > 1)) return 0;
    QoiRowReader rows;
    if (!QoiImage_OpenRows(t->image, t->imageSize, &rows) || rows.width > MaxDimension() ||
        rows.height > MaxDimension())
        return 0;
    const gpu::Handle texture = device->CreateTexture(rows.width, rows.height, 1, gpu::TextureFormat::RGBA8, nullptr);
    if (texture == 0) return 0;
    std::vector<uint32_t> band(size_t(rows.width) * QOI_BAND_ROWS);
    for (int32_t y = 0; y < rows.height;) {
        const int32_t count = QoiImage_ReadRows(&rows, band.data(), QOI_BAND_ROWS);
        Display_CheckResult(device->UpdateTexture(texture, 0, 0, y, rows.width, count, band.data(), rows.width * 4),
                            "GR_D3D_Context->UpdateSubresource", __FILE__, __LINE__);
        // Moves on by the rows actually delivered, so a last band shorter than 32 rows lands in
        // the right place.
        y += count;
    }
    return texture;
}

// Makes the GPU part (the device's side of SetupD3DTexture).
bool SetupGpuPart(DeviceTexture* t, int32_t mipMode, const uint32_t* given, int32_t gw, int32_t gh) {
    gpu::Device* device = Display_Gpu();
    if (device == nullptr || t->width <= 0 || t->height <= 0) return false;
    bool made;
    // In the asked mode the texture's own wish decides; the other modes except MIPMODE_ON give a
    // single level.
    const bool wantsMips = mipMode == MIPMODE_ON || (mipMode == MIPMODE_ASKED && (t->flags & DTEX_WANTS_MIPS));
    gpu::Handle banded = 0;
    if (t->renderTarget) {
        made = SetupRenderTarget(t, device);
    } else if (t->image != nullptr && given == nullptr && !wantsMips && (banded = UploadQoiInBands(t, device)) != 0) {
        t->texture = banded;
        t->gpuFlags = DTEX_GPU_MIP_CAPABLE;
        t->levels = 1;
        made = true;
    } else {
        Source s;
        if (t->image == nullptr) {
            s.pixels = t->pixels.data(), s.w = t->width, s.h = t->height;
        } else if (given != nullptr) {
            s.pixels = given, s.w = gw, s.h = gh;
        } else {
            int32_t w, h;
            DecodedSize(t, &w, &h);
            // Checked before decoding, so an oversized page costs no decode.
            if (w > MaxDimension() || h > MaxDimension()) {
                ReportOversize(t);
                return false;
            }
            if (!DecodeStored(t, s)) return false;
        }
        // Tested again on the real size, which also covers given pixels and textures with their
        // own copy.
        if (s.w > MaxDimension() || s.h > MaxDimension()) {
            ReportOversize(t);
            return false;
        }
        if (t->kind != TEXKIND_RGBA8 && t->kind != TEXKIND_B5G6R5) {
            // The GPU layer has 8-bit RGBA colour textures only; other kinds are refused.
            Display_CheckResult(gpu::Status::Failed, "GR_D3D_Device->CreateTexture2D", __FILE__, __LINE__);
            return false;
        }
        t->gpuFlags = DTEX_GPU_MIP_CAPABLE;
        int32_t levels = 1;
        if (wantsMips) {
            // The wanted number counts levels below the first, with 0 for the full chain. A 256 x
            // 64 page has 9 levels; with 3 wanted, 8 > 3 cuts that to 4.
            levels = MipChain_LevelCount(s.w, s.h);
            // Compared as halvings: a wanted count from the data file may be any int.
            if (t->mipLevelsWanted > 0 && levels - 1 > t->mipLevelsWanted) levels = t->mipLevelsWanted + 1;
        }
        t->texture = device->CreateTexture(s.w, s.h, levels, gpu::TextureFormat::RGBA8, s.pixels);
        if (t->texture == 0) {
            Display_CheckResult(gpu::Status::Failed, "GR_D3D_Device->CreateTexture2D", __FILE__, __LINE__);
            t->gpuFlags = 0;
            return false;
        }
        t->levels = levels;
        if (levels > 1) UploadChain(device, t, s.pixels, s.w, s.h);
        made = true;
    }
    // Set only after success, so the page hears of a texture that can really be used.
    if (made && !(t->flags & DTEX_CREATED)) {
        t->flags |= DTEX_CREATED;
        TexturePage_OnDeviceChange(t, true);
    }
    return made;
}

// Tells whether the existing GPU part can serve a mip mode or has to be rebuilt. A texture that is
// not mip capable passes whenever a chain would be welcome, since rebuilding would not give it
// one. The keep mode falls to the default and accepts what is there.
bool MipStateSuits(const DeviceTexture* t, int32_t mipMode) {
    const bool capable = (t->gpuFlags & DTEX_GPU_MIP_CAPABLE) != 0;
    const bool hasMips = (t->gpuFlags & DTEX_GPU_HAS_MIPS) != 0;
    switch (mipMode) {
        case MIPMODE_ON: return !capable || hasMips;
        case MIPMODE_ASKED: return !capable || ((t->flags & DTEX_WANTS_MIPS) != 0) == hasMips;
        case MIPMODE_OFF: return !hasMips;
        default: return true;
    }
}

}  // namespace

DeviceTexture* DeviceTexture_Create(int32_t width, int32_t height, const uint32_t* pixels) {
    if (width <= 0 || height <= 0) return nullptr;
    auto* t = new DeviceTexture;
    t->width = width, t->height = height;
    // The copy starts as transparent black and is kept for the texture's life, so the GPU part can
    // be made later or made again. When given, pixels must hold width x height words.
    t->pixels.assign(static_cast<size_t>(width) * height, 0u);
    if (pixels != nullptr) std::memcpy(t->pixels.data(), pixels, t->pixels.size() * 4);
    return Register(t);
}

DeviceTexture* DeviceTexture_Create(int32_t width, int32_t height, int32_t mipLevels, uint32_t flags, int32_t kind) {
    auto* t = new DeviceTexture;
    t->kind = kind;
    t->mipLevelsWanted = std::max(0, mipLevels);
    if (flags & DTEX_CREATE_MIPS) t->flags |= DTEX_WANTS_MIPS;
    if (flags & DTEX_CREATE_KEEP) t->flags |= DTEX_KEEP;
    // Unlike the overload above, a size of zero or less still answers a registered texture, one
    // without pixels.
    if (width <= 0 || height <= 0) return Register(t);
    if (flags & DTEX_CREATE_TARGET) {
        t->renderTarget = true;
        t->withDepth = (flags & DTEX_CREATE_DEPTH) != 0;
        if (t->withDepth) t->flags |= DTEX_DEPTH;
        t->mipLevelsWanted = 0;
        t->width = width, t->height = height;
    } else {
        // A plain texture is cut to the largest allowed size here, so its copy always matches its
        // recorded size. A target keeps the size asked for.
        t->width = std::min(width, MaxDimension());
        t->height = std::min(height, MaxDimension());
        t->pixels.assign(size_t(t->width) * size_t(t->height), 0u);
    }
    return Register(t);
}

DeviceTexture* DeviceTexture_CreateRenderTarget(int32_t width, int32_t height, bool withDepth) {
    if (width <= 0 || height <= 0) return nullptr;
    auto* t = new DeviceTexture;
    t->width = width, t->height = height;
    // No pixel copy is made: what is drawn into it exists on the device only.
    t->renderTarget = true;
    t->withDepth = withDepth;
    if (withDepth) t->flags |= DTEX_DEPTH;
    return Register(t);
}

DeviceTexture* DeviceTexture_CreateBackBuffer(int32_t width, int32_t height) {
    DeviceTexture* t = DeviceTexture_CreateRenderTarget(width, height, true);
    // DeviceTexture_Prepare builds nothing for it, so its target handle stays 0, the handle
    // RenderTarget_Set also binds when there is no target.
    if (t != nullptr) t->backBuffer = true;
    return t;
}

DeviceTexture* DeviceTexture_CreateFromPixels(const uint32_t* pixels, int32_t width, int32_t height) {
    DeviceTexture* t = DeviceTexture_Create(width, height, 0, 0, TEXKIND_RGBA8);
    // Create may have cut the size, and SetPixels then copies just the top-left part that fits.
    DeviceTexture_SetPixels(t, width, height, pixels);
    return t;
}

// Reads the header only; the pixels are decoded when the GPU part is made. The texture keeps the
// image pointer and not a copy, so the bytes have to stay in place as long as the texture may be
// built. Answers null for an unknown format or an unreadable PNG or QOI size.
DeviceTexture* TextureData_Decode(const uint8_t* image, size_t size, TextureInfo* info, bool allowScale) {
    if (image == nullptr || size < 4) return nullptr;
    int32_t w = 0, h = 0, kind = TEXKIND_RGBA8;
    if (IsRaw(image, size)) {
        // Masking the top bit keeps the signed sizes from turning negative; DecodeStored checks
        // the full header values against the data.
        w = int32_t(ReadU32(image + 4) & 0x7FFFFFFF), h = int32_t(ReadU32(image + 8) & 0x7FFFFFFF);
        if (ReadU32(image + 12) == 1) kind = TEXKIND_B5G6R5;
    } else if (Image_IsPng(image, size)) {
        if (!PNG_GetSize(image, size, &w, &h)) {
            MainConsole->Printf("%s", "an error occured\n");
            return nullptr;
        }
    } else if (QoiImage_IsQoi(image, size)) {
        if (!QoiImage_GetSize(image, size, &w, &h)) {
            MainConsole->Printf("%s", "an error occured\n");
            return nullptr;
        }
    } else {
        return nullptr;
    }
    auto* t = new DeviceTexture;
    t->kind = kind;
    t->width = w, t->height = h;
    t->image = image;
    t->imageSize = size;
    if (!allowScale) t->flags |= DTEX_NO_SCALE;
    if (info != nullptr) *info = TextureInfo{w, h, kind == TEXKIND_B5G6R5 ? 16 : 32, kind};
    return Register(t);
}

void DeviceTexture_Free(DeviceTexture* texture) {
    if (texture == nullptr) return;
    // Batched vertices still refer to this texture, so they are drawn before it goes.
    if (g_vertexBatch.texture == texture) VertexBuilder_Flush();
    for (DeviceTexture*& bound : g_textures.stages) if (bound == texture) bound = nullptr;
    if (g_textures.target == texture) RenderTarget_Set(nullptr);
    // Replaced by null rather than removed, so pushes and pops stay balanced; popping such an
    // entry selects no texture target.
    std::replace(g_textures.targetStack.begin(), g_textures.targetStack.end(), texture, static_cast<DeviceTexture*>(nullptr));
    ReleaseGpuPart(texture, Display_Gpu());
    if (texture->ownsImage) QN_FREE(const_cast<uint8_t*>(texture->image));
    std::erase(g_textures.live, texture);
    delete texture;
}

void DeviceTexture_SetPixels(DeviceTexture* t, int32_t sw, int32_t sh, const uint32_t* pixels) {
    if (t == nullptr || pixels == nullptr || sw <= 0 || sh <= 0 || t->pixels.empty() || t->kind == TEXKIND_B5G6R5) return;
    const int32_t w = t->width, h = t->height;
    const int32_t cw = std::min(sw, w), ch = std::min(sh, h);
    for (int32_t y = 0; y < ch; ++y) {
        uint32_t* row = &t->pixels[size_t(y) * size_t(w)];
        std::memcpy(row, pixels + size_t(y) * size_t(sw), size_t(cw) * 4);
        // Repeats the last source pixel once to the right, so linear filtering at the image's edge
        // blends with the same colour. Pixels further out are left alone.
        if (sw < w) row[sw] = row[sw - 1];
    }
    if (sh < h) {
        // The row below is repeated too, with the extra pixel included. A 3 x 3 source in a 4 x 4
        // texture copies 4 words, which also fills the corner.
        const int32_t n = std::min(w, sw + (sw < w ? 1 : 0));
        std::memcpy(&t->pixels[size_t(sh) * size_t(w)], &t->pixels[size_t(sh - 1) * size_t(w)], size_t(n) * 4);
    }
    // Without a GPU part nothing is sent now, since a later prepare uploads the whole copy.
    if (t->texture != 0) {
        if (gpu::Device* device = Display_Gpu()) {
            Display_CheckResult(device->UpdateTexture(t->texture, 0, 0, 0, w, h, t->pixels.data(), w * 4),
                                "GR_D3D_Context->UpdateSubresource", __FILE__, __LINE__);
        }
    }
}

bool DeviceTexture_UpdateRegion(DeviceTexture* t, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (t == nullptr || t->pixels.empty()) return false;
    gpu::Device* device = Display_Gpu();
    // Still a success: the copy holds the new pixels and goes up whole when the texture is made.
    if (device == nullptr || t->texture == 0) return true;
    // The block is clipped to the texture: x = -2 with w = 5 becomes columns 0 to 2. A block
    // wholly outside sends nothing.
    const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int32_t x1 = std::min(x + w, t->width), y1 = std::min(y + h, t->height);
    if (x1 <= x0 || y1 <= y0) return true;
    // The copy's own rows are the block's source: its pitch is the texture's width.
    Display_CheckResult(device->UpdateTexture(t->texture, 0, x0, y0, x1 - x0, y1 - y0,
                                              &t->pixels[size_t(y0) * size_t(t->width) + size_t(x0)], t->width * 4),
                        "GR_D3D_Context->UpdateSubresource", __FILE__, __LINE__);
    return true;
}

bool DeviceTexture_Prepare(DeviceTexture* t) { return DeviceTexture_Prepare(t, true, MIPMODE_KEEP, nullptr, 0, 0); }

bool DeviceTexture_Prepare(DeviceTexture* t, bool, int32_t mipMode, const uint32_t* pixels, int32_t w, int32_t h) {
    if (t == nullptr) return false;
    if (t->backBuffer) return Display_Gpu() != nullptr;
    // Releasing zeroes the handle, which makes the next test rebuild the texture with or without
    // its chain. Handed-in pixels are therefore used only when a build takes place.
    if (t->texture != 0 && !MipStateSuits(t, mipMode)) ReleaseGpuPart(t, Display_Gpu());
    if (t->texture == 0) {
        // A texture without its own mip preference is made without a chain when the mode keeps.
        SetupGpuPart(t, mipMode == MIPMODE_KEEP ? MIPMODE_OFF : mipMode, pixels, w, h);
    }
    return t->texture != 0;
}

bool DeviceTexture_Prefetch(DeviceTexture* t) {
    // Uses the mip setting of stage 0, so a later bind there under the same setting finds a GPU
    // part made for it.
    return DeviceTexture_Prepare(t, true, int32_t(RenderState().GetSamplerState(0, SS_MIPENABLE)), nullptr, 0, 0);
}

bool DeviceTexture_PrefetchWithPixels(DeviceTexture* t, const uint32_t* pixels, int32_t w, int32_t h) {
    return DeviceTexture_Prepare(t, true, int32_t(RenderState().GetSamplerState(0, SS_MIPENABLE)), pixels, w, h);
}

void DeviceTexture_ReleaseGPU(DeviceTexture* t) {
    if (t != nullptr) ReleaseGpuPart(t, Display_Gpu());
}

void DeviceTexture_Flush(DeviceTexture* t) {
    if (t == nullptr) return;
    // The order counts: draw what still uses the texture, take it off the stages, then destroy its
    // device objects.
    if (g_vertexBatch.texture == t) VertexBuilder_Flush();
    for (int stage = 0; stage < 8; ++stage) {
        if (g_textures.stages[stage] == t) DeviceTexture_BindStage(stage, nullptr);
    }
    ReleaseGpuPart(t, Display_Gpu());
}

namespace {
// Raised by DeviceTexture_BindStage when a stage's recorded texture changes; binding the same one
// again does not count.
uint64_t g_textureChanges = 0;
}  // namespace
uint64_t DeviceTexture_ChangeCount() { return g_textureChanges; }

void DeviceTexture_BindStage(int stage, DeviceTexture* texture) {
    if (stage < 0 || stage >= 8) return;
    if (texture != nullptr && texture->backBuffer) texture = nullptr;  // nothing to sample
    // A texture cannot be read while it is drawn into. The stage keeps its earlier binding in this
    // case.
    if (texture != nullptr && texture == g_textures.target) {
        MainConsole->Printf("%s", "Trying to set texture that is also bound as surface - bailing...\n");
        return;
    }
    gpu::Device* device = Display_Gpu();
    const int32_t mipMode = int32_t(RenderState().GetSamplerState(stage, SS_MIPENABLE));
    // A texture that cannot be made is treated as no texture, which the code below shows as white.
    if (texture != nullptr && !DeviceTexture_Prepare(texture, true, mipMode, nullptr, 0, 0)) texture = nullptr;
    const bool changed = g_textures.stages[stage] != texture;
    if (changed) ++g_textureChanges;
    g_textures.stages[stage] = texture;
    if (device != nullptr) {
        // An empty stage samples the white texture on the device, while the registry still records
        // null for it.
        DeviceTexture* shown = texture != nullptr ? texture : g_textures.white;
        if (shown != nullptr && shown != texture) DeviceTexture_Prepare(shown);
        // Done even when the texture is the same, because the prepare above may have rebuilt it
        // under a new handle.
        device->BindTexture(stage, shown != nullptr ? shown->texture : 0);
    }
    if (changed) D3DStateManager_MarkStageBound(stage, texture != nullptr);
}

void DeviceTexture_ResetStages() {
    for (int stage = 0; stage < 8; ++stage) DeviceTexture_BindStage(stage, g_textures.white);
}

void Texture_FlushAll() {
    gpu::Device* device = Display_Gpu();
    for (DeviceTexture* t : g_textures.live) ReleaseGpuPart(t, device);
    // The stages forget their textures, so the next bind counts as a change and prepares the
    // texture afresh.
    for (DeviceTexture*& bound : g_textures.stages) bound = nullptr;
}

void Texture_FlushPlain() {
    for (DeviceTexture* t : g_textures.live) {
        // Render targets are passed over because their content could not be rebuilt; kept textures
        // and the white one stay as well.
        if (t->renderTarget || (t->flags & DTEX_KEEP) || t == g_textures.white) continue;
        DeviceTexture_Flush(t);
    }
}

const std::vector<DeviceTexture*>& DeviceTexture_All() { return g_textures.live; }

void Display_CreateBuiltinTextures() {
    // Makes a second call harmless: the white texture is created once until it is freed.
    if (g_textures.white != nullptr) return;
    const std::vector<uint32_t> white(16 * 16, 0xFFFFFFFFu);
    g_textures.white = DeviceTexture_Create(16, 16, white.data());
    g_textures.white->flags |= DTEX_KEEP;
}

void Display_FreeBuiltinTextures() {
    DeviceTexture_Free(g_textures.white);
    g_textures.white = nullptr;
    PixelData_Free(g_textures.scratch);
    g_textures.scratch = nullptr;
    // Capacity goes to zero together with the pointer, so a later decode does not take the freed
    // buffer for a usable one.
    g_textures.scratchCapacity = 0;
}

DeviceTexture* Display_WhiteTexture() { return g_textures.white; }

void RenderTarget_Set(DeviceTexture* target) {
    // The waiting vertices belong to the old target and must be drawn before the new one takes its
    // place.
    if (target != g_textures.target) VertexBuilder_Flush();
    g_textures.target = target;
    gpu::Device* device = Display_Gpu();
    if (device == nullptr) return;
    if (target != nullptr && !DeviceTexture_Prepare(target)) {
        // If the target cannot be made, drawing falls back to handle 0 and the registry agrees
        // with the device.
        g_textures.target = nullptr;
        target = nullptr;
    }
    // A target is never sampled while drawn into.
    if (target != nullptr) {
        for (int stage = 0; stage < 8; ++stage) {
            if (g_textures.stages[stage] == target) DeviceTexture_BindStage(stage, nullptr);
        }
    }
    device->BindTarget(target != nullptr ? target->target : 0);
}

DeviceTexture* RenderTarget_Current() { return g_textures.target; }

bool RenderTarget_Push() {
    // A full stack refuses the push and stays unchanged, so a caller that gets false must not pop
    // for it.
    if (g_textures.targetStack.size() >= size_t(RENDER_TARGET_STACK_DEPTH)) return false;
    g_textures.targetStack.push_back(g_textures.target);
    return true;
}

void RenderTarget_ClearStack() { g_textures.targetStack.clear(); }

bool RenderTarget_Pop() {
    if (g_textures.targetStack.empty()) return false;
    DeviceTexture* target = g_textures.targetStack.back();
    g_textures.targetStack.pop_back();
    // Setting through RenderTarget_Set flushes the batch and takes the restored target off any
    // stage that samples it.
    RenderTarget_Set(target);
    return true;
}

int32_t MipChain_LevelCount(int32_t w, int32_t h) {
    int32_t levels = 1;
    // Follows the longer side down to 1: 256 x 64 gives 9 levels, 1 x 1 gives 1.
    for (int32_t size = std::max(w, h); size > 1; size /= 2) ++levels;
    return levels;
}

// Averages 2 x 2 blocks into a tightly packed level of half the size, each side at least 1. With
// an odd side the last row or column is not read: width 5 gives 2 pixels, from columns 0 to 3.
void MipChain_NextLevel(const uint32_t* src, int32_t w, int32_t h, uint32_t* dst) {
    const int32_t dw = std::max(1, w / 2), dh = std::max(1, h / 2);
    auto average = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, int shift) {
        uint32_t out = 0;
        for (int k = 0; k < 32; k += 8) {
            // Channels are summed apart so none spills into its neighbour; four of 255 make 1020,
            // which shifted by 2 is 255 again. The fraction is dropped.
            const uint32_t sum = ((a >> k) & 255) + ((b >> k) & 255) + ((c >> k) & 255) + ((d >> k) & 255);
            out |= (sum >> shift) << k;
        }
        return out;
    };
    if (w == 1 || h == 1) {
        // Pairs along the one side longer than a pixel.
        const int32_t n = std::max(dw, dh);
        for (int32_t i = 0; i < n; ++i) {
            // The clamp matters for a 1 x 1 source, where both reads take the only pixel. A longer
            // strip never reaches past its end.
            const uint32_t a = src[std::min(2 * i, std::max(w, h) - 1)];
            const uint32_t b = src[std::min(2 * i + 1, std::max(w, h) - 1)];
            dst[i] = average(a, b, 0, 0, 1);
        }
        return;
    }
    for (int32_t y = 0; y < dh; ++y) {
        const uint32_t* row0 = src + size_t(2 * y) * size_t(w);
        const uint32_t* row1 = row0 + w;
        for (int32_t x = 0; x < dw; ++x) {
            dst[size_t(y) * size_t(dw) + size_t(x)] = average(row0[2 * x], row0[2 * x + 1], row1[2 * x], row1[2 * x + 1], 2);
        }
    }
}
