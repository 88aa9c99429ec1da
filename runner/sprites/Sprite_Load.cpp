#include "runner/sprites/Sprite_Load.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "runner/graphics/Image_GifJpeg.h"
#include "runner/graphics/Image_Png.h"
#include "runner/library/async/Async_Events.h"
#include "runner/library/async/Async_Request.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/network/Http_Client.h"
#include "runner/library/files/File_Area.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/sprites/Sprite_Edit.h"
#include "runner/sprites/Sprite_Frames.h"
#include "runner/sprites/Sprite_Mask.h"

namespace {

constexpr uint32_t ALPHA_BITS = 0xFF000000u;
constexpr uint32_t COLOUR_BITS = 0x00FFFFFFu;

bool IsOpaque(uint32_t p) { return p >= 0x1000000u; }

void RemoveBackground(SpriteBitmap& b) {
    const int32_t w = b.width, h = b.height;
    if (w <= 0 || h <= 0) return;
    std::vector<uint32_t>& p = b.pixels;
    const uint32_t key = p[size_t(h - 1) * size_t(w)] & COLOUR_BITS;
    for (uint32_t& px : p)
        if ((px & COLOUR_BITS) == key) px &= COLOUR_BITS;
    // Transparent pixels take the colour of an opaque neighbour, so filtering at the edges blends
    // towards the shape rather than towards the key colour.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint32_t& px = p[size_t(y) * size_t(w) + size_t(x)];
            if (IsOpaque(px)) continue;
            const int32_t around[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& n : around) {
                if (n[0] < 0 || n[0] >= w || n[1] < 0 || n[1] >= h) continue;
                const uint32_t q = p[size_t(n[1]) * size_t(w) + size_t(n[0])];
                if (IsOpaque(q)) {
                    px = q & COLOUR_BITS;
                    break;
                }
            }
        }
}

void SmoothEdges(SpriteBitmap& b) {
    const int32_t w = b.width, h = b.height;
    std::vector<uint32_t>& p = b.pixels;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (IsOpaque(p[size_t(y) * size_t(w) + size_t(x)])) continue;
            for (int32_t ny = std::max(0, y - 1); ny <= std::min(h - 1, y + 1); ++ny)
                for (int32_t nx = std::max(0, x - 1); nx <= std::min(w - 1, x + 1); ++nx) {
                    uint32_t& q = p[size_t(ny) * size_t(w) + size_t(nx)];
                    const uint32_t alpha = q >> 24;
                    if (alpha >= 32) q = (q & COLOUR_BITS) | (alpha - 32) << 24;
                }
        }
}

uint32_t* DecodeImage(const uint8_t* data, size_t size, int32_t* w, int32_t* h) {
    *w = *h = -1;
    if (Image_IsGif(data, size)) return ReadGIF(data, size, w, h);
    if (Image_IsJpeg(data, size)) return ReadJPEG(data, size, w, h);
    if (size >= 4 && data[0] == 0x89 && std::memcmp(data + 1, "PNG", 3) == 0) {
        PngReader reader(data, size);
        if (!reader.ReadImage()) return nullptr;
        *w = reader.width;
        *h = reader.height;
        return reinterpret_cast<uint32_t*>(reader.TakePixels());
    }
    return nullptr;
}

}  // namespace

void SpriteBitmap_PrepareFromImage(SpriteBitmap& bitmap, bool removeBackground, bool smooth, bool keepAlpha) {
    if (keepAlpha) return;
    for (uint32_t& p : bitmap.pixels) p |= ALPHA_BITS;
    if (!removeBackground) return;
    RemoveBackground(bitmap);
    if (smooth) SmoothEdges(bitmap);
}

bool Sprite_LoadFromImageData(CSprite& sprite, const uint8_t* data, size_t size, const SpriteLoadOptions& options) {
    int32_t w = 0, h = 0;
    uint32_t* pixels = data != nullptr ? DecodeImage(data, size, &w, &h) : nullptr;
    if (pixels == nullptr) return false;
    SpriteBitmap whole;
    whole.width = w;
    whole.height = h;
    whole.pixels.assign(pixels, pixels + size_t(w) * size_t(h));
    PixelData_Free(pixels);
    SpriteBitmap_PrepareFromImage(whole, options.removeBackground, options.smooth, options.keepAlpha);

    const int32_t frames = options.frames > 0 ? options.frames : 1;
    const int32_t frameWidth = w / frames;
    sprite.kind = SPRITE_KIND_BITMAP;
    sprite.frameCount = frames;
    sprite.width = frameWidth;
    sprite.height = h;
    sprite.transparent = options.removeBackground;
    sprite.smooth = options.smooth;
    sprite.precise = options.precise;
    sprite.originX = options.originX;
    sprite.originY = options.originY;
    sprite.bboxMode = BBOX_AUTOMATIC;
    sprite.preload = true;
    sprite.frameItems.clear();
    sprite.ownItems.reset();
    sprite.frameBitmaps.assign(size_t(frames), SpriteBitmap{});
    // Frame i is the rectangle at i x frame width; columns past frames x frame width are unused.
    for (int32_t i = 0; i < frames; ++i) {
        SpriteBitmap& f = sprite.frameBitmaps[size_t(i)];
        f.width = frameWidth;
        f.height = h;
        f.pixels.resize(size_t(frameWidth) * size_t(h));
        for (int32_t y = 0; y < h && frameWidth > 0; ++y)
            std::memcpy(&f.pixels[size_t(y) * size_t(frameWidth)],
                        &whole.pixels[size_t(y) * size_t(w) + size_t(i) * size_t(frameWidth)], size_t(frameWidth) * 4);
    }
    Sprite_MakeFrameTextures(sprite);
    Sprite_MakeFrameItems(sprite);
    Sprite_UpdateBoundsAndRadius(sprite);
    Sprite_CreatePreciseMasks(sprite);
    return true;
}

namespace {
bool IsUrl(const char* name) { return std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0; }

// The image file of sprite_add and sprite_replace decoded into a fresh record: the save area's
// file, else the bundle's.
bool LoadSpriteFile(const char* name, const SpriteLoadOptions& options, CSprite& sprite) {
    int32_t size = 0;
    uint8_t* bytes = nullptr;
    if (LoadSave_SaveFileExists(name))
        bytes = LoadSave_ReadSaveFile(name, &size);
    else if (LoadSave_BundleFileExists(name))
        bytes = LoadSave_ReadBundleFile(name, &size);
    if (bytes == nullptr) return false;
    const bool loaded = Sprite_LoadFromImageData(sprite, bytes, size_t(size), options);
    QN_FREE(bytes);
    return loaded;
}
}  // namespace

// What a download must know when its reply arrives: the slot and how to load into it.
struct SpriteLoadRequest {
    int32_t sprite;
    bool replace;  // sprite_replace: keep the slot's name and speed (it was not empty)
    SpriteLoadOptions options;
};

namespace {
void FreeSpriteLoadRequest(HTTP_REQ_CONTEXT* record) {
    delete static_cast<SpriteLoadRequest*>(record->m_userData);
    record->m_userData = nullptr;
}

// The reply of a sprite download (main thread, in the step's asynchronous phase): the event's map,
// then the frames decoded into the slot when it is still there. Undecodable data leaves the
// sprite as it was.
int32_t SpriteDownloaded(HTTP_REQ_CONTEXT* record, void* userData, int32_t* out) {
    const auto* request = static_cast<const SpriteLoadRequest*>(userData);
    const char* url = record->m_url != nullptr ? record->m_url : "";
    const int32_t map = DsMap_CreateWith(0, nullptr);
    DsMap_AddString(map, "filename", url);
    DsMap_AddReal(map, "id", request->sprite);
    DsMap_AddReal(map, "http_status", record->m_httpStatus);
    DsMap_AddReal(map, "status", record->m_received > 0 ? 0 : -1);
    *out = map;
    if (record->m_received <= 0 || record->m_data == nullptr) return ASYNC_EVENT_IMAGE_LOADED;
    CSprite loaded;
    if (!Sprite_LoadFromImageData(loaded, record->m_data, size_t(record->m_received), request->options)) {
        DebugConsole->Printf("Failed to decode data in Sprite_Add %s\n", url);
        return ASYNC_EVENT_IMAGE_LOADED;
    }
    CSprite* sprite = Sprite_Get(request->sprite);
    if (sprite == nullptr) {  // deleted while the download ran
        Sprite_FreeTextures(loaded);
        return ASYNC_EVENT_IMAGE_LOADED;
    }
    Sprite_FreeTextures(*sprite);
    loaded.name = sprite->name;
    loaded.index = sprite->index;
    loaded.sequence = sprite->sequence;
    if (request->replace) loaded.playbackSpeed = sprite->playbackSpeed, loaded.speedType = sprite->speedType;
    *sprite = std::move(loaded);
    Sprite_InvalidateInstances(request->sprite);
    return ASYNC_EVENT_IMAGE_LOADED;
}

bool StartSpriteDownload(const char* url, int32_t sprite, bool replace, const SpriteLoadOptions& options) {
    HttpClient_SetErrorLogging(true);
    auto* request = new SpriteLoadRequest{sprite, replace, options};
    // Downloaded images keep their alpha unless the background is removed.
    request->options.keepAlpha = !options.removeBackground;
    if (HTTP_Get(url, SpriteDownloaded, FreeSpriteLoadRequest, request) >= 0) return true;
    delete request;
    return false;
}
}  // namespace

int32_t Sprite_AddFromFile(const char* name, const SpriteLoadOptions& options) {
    if (name == nullptr) return -1;
    const std::string slotName = "__newsprite" + std::to_string(Sprite_Count());
    if (IsUrl(name)) {
        // The slot stays empty until the reply arrives; the event names it.
        CSprite empty;
        empty.name = slotName.c_str();
        empty.frameCount = 0;
        const int32_t index = Sprite_Add(empty);
        if (StartSpriteDownload(name, index, false, options)) return index;
        Sprite_Delete(index);
        return -1;
    }
    CSprite sprite;
    if (!LoadSpriteFile(name, options, sprite)) return -1;
    sprite.name = slotName.c_str();
    // The table takes the record with its textures and items (items are shared, not copied).
    return Sprite_Add(sprite);
}

bool Sprite_ReplaceFromFile(int32_t spriteIndex, const char* name, const SpriteLoadOptions& options) {
    if (name == nullptr || Sprite_Get(spriteIndex) == nullptr) return false;
    // A download replaces the frames when its reply arrives; nothing is loaded now.
    if (IsUrl(name)) {
        StartSpriteDownload(name, spriteIndex, true, options);
        return false;
    }
    CSprite loaded;
    if (!LoadSpriteFile(name, options, loaded)) return false;
    // Loading runs no game code, but look the slot up again all the same.
    CSprite* sprite = Sprite_Get(spriteIndex);
    if (sprite == nullptr) {
        Sprite_FreeTextures(loaded);
        return false;
    }
    Sprite_FreeTextures(*sprite);
    loaded.name = sprite->name;
    loaded.index = sprite->index;
    loaded.playbackSpeed = sprite->playbackSpeed;
    loaded.speedType = sprite->speedType;
    loaded.sequence = sprite->sequence;
    *sprite = std::move(loaded);
    Sprite_InvalidateInstances(spriteIndex);
    return true;
}
