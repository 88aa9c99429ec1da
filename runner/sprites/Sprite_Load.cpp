#include "runner/sprites/Sprite_Load.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>

#include "runner/graphics/images/Image_Decode.h"
#include "runner/library/async/Async_Events.h"
#include "runner/library/async/Async_Request.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/network/Http_Client.h"
#include "runner/library/files/File_Area.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/sprites/Skeleton_Sprite.h"
#include "runner/sprites/Sprite_Edit.h"
#include "runner/sprites/Sprite_Frames.h"
#include "runner/sprites/Sprite_Mask.h"
#include "runner/sprites/Vector_Sprite.h"

namespace {

constexpr uint32_t ALPHA_BITS = 0xFF000000u;
constexpr uint32_t COLOUR_BITS = 0x00FFFFFFu;

bool IsOpaque(uint32_t p) { return p >= 0x1000000u; }

// Frames cut from one strip, seen as the strip they were cut from (columns past the last frame
// are not kept), so the background rules look across the edges between frames as they would on
// the whole image.
class StripPixels {
public:
    StripPixels(std::vector<SpriteBitmap>& frames, int32_t frameWidth, int32_t height)
        : m_frames(frames), m_frameWidth(frameWidth), m_width(frameWidth * int32_t(frames.size())), m_height(height) {}
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    uint32_t& At(int32_t x, int32_t y) {
        return m_frames[size_t(x / m_frameWidth)].pixels[size_t(y) * size_t(m_frameWidth) + size_t(x % m_frameWidth)];
    }

private:
    std::vector<SpriteBitmap>& m_frames;
    int32_t m_frameWidth, m_width, m_height;
};

void RemoveBackground(StripPixels& p) {
    const int32_t w = p.Width(), h = p.Height();
    if (w <= 0 || h <= 0) return;
    const uint32_t key = p.At(0, h - 1) & COLOUR_BITS;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if ((p.At(x, y) & COLOUR_BITS) == key) p.At(x, y) &= COLOUR_BITS;
    // Transparent pixels take the colour of an opaque neighbour, so filtering at the edges blends
    // towards the shape rather than towards the key colour.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint32_t& px = p.At(x, y);
            if (IsOpaque(px)) continue;
            const int32_t around[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& n : around) {
                if (n[0] < 0 || n[0] >= w || n[1] < 0 || n[1] >= h) continue;
                const uint32_t q = p.At(n[0], n[1]);
                if (IsOpaque(q)) {
                    px = q & COLOUR_BITS;
                    break;
                }
            }
        }
}

void SmoothEdges(StripPixels& p) {
    const int32_t w = p.Width(), h = p.Height();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (IsOpaque(p.At(x, y))) continue;
            for (int32_t ny = std::max(0, y - 1); ny <= std::min(h - 1, y + 1); ++ny)
                for (int32_t nx = std::max(0, x - 1); nx <= std::min(w - 1, x + 1); ++nx) {
                    uint32_t& q = p.At(nx, ny);
                    const uint32_t alpha = q >> 24;
                    if (alpha >= 32) q = (q & COLOUR_BITS) | (alpha - 32) << 24;
                }
        }
}

// The pixel steps on frames cut from one image, in the image's terms.
void PrepareFrames(std::vector<SpriteBitmap>& frames, int32_t frameWidth, int32_t height, bool removeBackground,
                   bool smooth, bool keepAlpha) {
    if (keepAlpha) return;
    for (SpriteBitmap& f : frames)
        for (uint32_t& p : f.pixels) p |= ALPHA_BITS;
    if (!removeBackground) return;
    StripPixels strip(frames, frameWidth, height);
    RemoveBackground(strip);
    if (smooth) SmoothEdges(strip);
}

// Decodes straight into the frames: each row of the image is cut into the frames' rows as it
// comes, so the image is never held whole beside them. The size is judged before anything is
// made: a frame no texture page could hold, an image of more pixels than the largest page, or
// more frames than the image has columns, is refused with a line.
class FrameSink final : public ImageRowSink {
public:
    explicit FrameSink(int32_t frameCount) : m_frameCount(frameCount) {}

    bool Begin(int32_t width, int32_t height) override {
        // The decoders refuse an image without pixels before they get here; one that came would
        // have nothing to cut.
        if (width <= 0 || height <= 0) {
            DebugConsole->Printf("%s", "CSprite::LoadStrip :: Unable to load sprite data\n");
            return false;
        }
        m_width = width;
        m_frameWidth = width / m_frameCount;
        m_height = height;
        if (m_frameWidth > IMAGE_MAX_DIMENSION || height > IMAGE_MAX_DIMENSION ||
            uint64_t(width) * uint64_t(height) > IMAGE_MAX_PIXELS) {
            MainConsole->Printf("Sprite image of %dx%d in %d frames is larger than a texture page\n", width, height,
                                m_frameCount);
            return false;
        }
        // Every frame needs a column of its own; a count past them would only make empty records.
        if (m_frameWidth == 0) {
            MainConsole->Printf("Sprite image of %dx%d cannot be cut into %d frames\n", width, height, m_frameCount);
            return false;
        }
        frames.assign(size_t(m_frameCount), SpriteBitmap{});
        for (SpriteBitmap& f : frames) {
            f.width = m_frameWidth;
            f.height = height;
            f.pixels.assign(size_t(m_frameWidth) * size_t(height), 0u);
        }
        // One frame as wide as the image takes its rows in place; a strip is cut through one row.
        if (!WholeRows()) m_row.assign(size_t(width), 0u);
        return true;
    }
    uint32_t* Row(int32_t y) override {
        if (WholeRows()) return FrameRow(0, y);
        // The row as written so far (an interlaced image comes back to it); columns past the last
        // frame are not kept.
        std::fill(m_row.begin(), m_row.end(), 0u);
        for (size_t f = 0; f < frames.size(); ++f) std::copy_n(FrameRow(f, y), m_frameWidth, StripRow(f));
        return m_row.data();
    }
    void RowDone(int32_t y) override {
        if (WholeRows()) return;
        for (size_t f = 0; f < frames.size(); ++f) std::copy_n(StripRow(f), m_frameWidth, FrameRow(f, y));
    }

    int32_t FrameWidth() const { return m_frameWidth; }
    int32_t Height() const { return m_height; }

    std::vector<SpriteBitmap> frames;

private:
    bool WholeRows() const { return m_frameCount == 1; }
    uint32_t* FrameRow(size_t f, int32_t y) { return frames[f].pixels.data() + size_t(y) * size_t(m_frameWidth); }
    // Frame f's part of the row being cut.
    uint32_t* StripRow(size_t f) { return m_row.data() + f * size_t(m_frameWidth); }

    int32_t m_frameCount;
    int32_t m_width = 0, m_frameWidth = 0, m_height = 0;
    std::vector<uint32_t> m_row;
};

}  // namespace

void SpriteBitmap_PrepareFromImage(SpriteBitmap& bitmap, bool removeBackground, bool smooth, bool keepAlpha) {
    const size_t pixels = size_t(std::max(bitmap.width, 0)) * size_t(std::max(bitmap.height, 0));
    if (pixels == 0 || bitmap.pixels.size() != pixels) return;
    std::vector<SpriteBitmap> one(1);
    one[0] = std::move(bitmap);
    PrepareFrames(one, one[0].width, one[0].height, removeBackground, smooth, keepAlpha);
    bitmap = std::move(one[0]);
}

bool Sprite_LoadFromImageData(CSprite& sprite, const uint8_t* data, size_t size, const SpriteLoadOptions& options) {
    const int32_t frames = options.frames > 0 ? options.frames : 1;
    FrameSink sink(frames);
    ImageDecodeBudget budget;
    if (data == nullptr || !Image_DecodeRows(data, size, sink, budget)) return false;
    PrepareFrames(sink.frames, sink.FrameWidth(), sink.Height(), options.removeBackground, options.smooth,
                  options.keepAlpha);
    sprite.kind = SPRITE_KIND_BITMAP;
    sprite.frameCount = frames;
    sprite.width = sink.FrameWidth();
    sprite.height = sink.Height();
    sprite.transparent = options.removeBackground;
    sprite.smooth = options.smooth;
    sprite.precise = options.precise;
    sprite.originX = options.originX;
    sprite.originY = options.originY;
    sprite.bboxMode = BBOX_AUTOMATIC;
    sprite.preload = true;
    sprite.frameItems.clear();
    sprite.ownItems.reset();
    sprite.frameBitmaps = std::move(sink.frames);
    Sprite_MakeFrameTextures(sprite);
    Sprite_MakeFrameItems(sprite);
    Sprite_UpdateBoundsAndRadius(sprite);
    Sprite_CreatePreciseMasks(sprite);
    return true;
}

namespace {
bool IsUrl(const char* name) { return std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0; }

// The file of sprite_add and sprite_replace handed whole to `load`: the save area's file, else the
// bundle's; false when neither has it.
template <typename Load>
bool WithAreaFile(const char* name, Load load) {
    int32_t size = 0;
    uint8_t* bytes = nullptr;
    if (LoadSave_SaveFileExists(name))
        bytes = LoadSave_ReadSaveFile(name, &size);
    else if (LoadSave_BundleFileExists(name))
        bytes = LoadSave_ReadBundleFile(name, &size);
    if (bytes == nullptr) return false;
    const bool loaded = load(bytes, size_t(size));
    QN_FREE(bytes);
    return loaded;
}
// The image file decoded into a fresh record.
bool LoadSpriteFile(const char* name, const SpriteLoadOptions& options, CSprite& sprite) {
    return WithAreaFile(name, [&](const uint8_t* bytes, size_t size) {
        return Sprite_LoadFromImageData(sprite, bytes, size, options);
    });
}
// A name whose last extension is ".zks" (any case) is a vector file.
bool IsVectorFileName(const char* name) {
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr && strcasecmp(dot, ".zks") == 0;
}
// The vector file read into a fresh record; false when its body is refused (with the line naming
// the file).
bool LoadVectorFile(const char* name, const SpriteLoadOptions& options, CSprite& sprite) {
    return WithAreaFile(name, [&](const uint8_t* bytes, size_t size) {
        sprite.name = name;
        const bool loaded = Vector_LoadReported(sprite, bytes, size, options.originX, options.originY);
        sprite.name = nullptr;
        return loaded;
    });
}
// A ".json" file (in any case) with its ".atlas" beside it becomes a skeleton sprite.
bool LoadSkeletonFile(const char* name, CSprite& sprite) {
    const size_t length = std::strlen(name);
    if (length < 5 || strcasecmp(name + length - 5, ".json") != 0) return false;
    std::unique_ptr<SkeletonSprite> record = SkeletonSprite_LoadFromFile(name);
    if (!SkeletonSprite_IsLoaded(record.get())) return false;
    sprite.kind = SPRITE_KIND_SKELETAL;
    sprite.frameCount = SPRITE_SKELETON_FRAME_COUNT;
    sprite.skeleton = std::move(record);
    return true;
}
}  // namespace

// What a download must know when its reply arrives: the slot and how to load into it.
struct SpriteLoadRequest {
    int32_t sprite;
    bool replace;  // sprite_replace: keep the slot's name and speed (it was not empty)
    SpriteLoadOptions options;
};

namespace {
void FreeSpriteLoadRequest(ASYNC_REQ_CONTEXT* record) {
    delete static_cast<SpriteLoadRequest*>(record->m_userData);
    record->m_userData = nullptr;
}

// The reply of a sprite download (main thread, in the step's asynchronous phase): the event's map,
// then the frames decoded into the slot when it is still there. Undecodable data leaves the
// sprite as it was.
int32_t FillDownloadedSprite(ASYNC_REQ_CONTEXT* record, const SpriteLoadRequest& request, int32_t* out) {
    const char* url = record->m_url != nullptr ? record->m_url : "";
    const int32_t map = DsMap_CreateWith(0, nullptr);
    DsMap_AddString(map, "filename", url);
    DsMap_AddReal(map, "id", request.sprite);
    DsMap_AddReal(map, "http_status", record->m_httpStatus);
    DsMap_AddReal(map, "status", record->m_received > 0 ? 0 : -1);
    if (out != nullptr) *out = map;
    if (record->m_received <= 0 || record->m_data == nullptr) return ASYNC_EVENT_IMAGE_LOADED;
    CSprite loaded;
    if (!Sprite_LoadFromImageData(loaded, record->m_data, size_t(record->m_received), request.options)) {
        DebugConsole->Printf("Failed to decode data in Sprite_Add %s\n", url);
        return ASYNC_EVENT_IMAGE_LOADED;
    }
    CSprite* sprite = Sprite_Get(request.sprite);
    if (sprite == nullptr) {  // deleted while the download ran
        Sprite_FreeTextures(loaded);
        return ASYNC_EVENT_IMAGE_LOADED;
    }
    Sprite_FreeTextures(*sprite);
    loaded.name = sprite->name;
    loaded.index = sprite->index;
    loaded.sequence = sprite->sequence;
    if (request.replace) loaded.playbackSpeed = sprite->playbackSpeed, loaded.speedType = sprite->speedType;
    *sprite = std::move(loaded);
    Sprite_InvalidateInstances(request.sprite);
    return ASYNC_EVENT_IMAGE_LOADED;
}

int32_t SpriteDownloaded(ASYNC_REQ_CONTEXT* record, void* userData, int32_t* out) {
    return FillDownloadedSprite(record, *static_cast<const SpriteLoadRequest*>(userData), out);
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

// A new empty slot "__newsprite<n>", which a download fills when its reply arrives.
int32_t AddEmptySlot() {
    const std::string slotName = "__newsprite" + std::to_string(Sprite_Count());
    CSprite empty;
    empty.name = slotName.c_str();
    empty.frameCount = 0;
    return Sprite_Add(empty);
}
}  // namespace

void* Sprite_CreateForExtension(int32_t* spriteIndex, int32_t xOrigin, int32_t yOrigin, int32_t frames,
                                int32_t options) {
    const int32_t index = AddEmptySlot();
    if (spriteIndex != nullptr) *spriteIndex = index;
    return new SpriteExtensionRequest{index, frames, xOrigin, yOrigin, options};
}

int32_t Sprite_OnHttpLoaded(ASYNC_REQ_CONTEXT* record, void* userData, int32_t* map) {
    const auto* native = static_cast<const SpriteExtensionRequest*>(userData);
    // A request without its record names no sprite: no event.
    if (record == nullptr || native == nullptr) return -1;
    SpriteLoadRequest request{native->sprite, false, {}};
    request.options.frames = native->frames;
    request.options.precise = (native->options & SPRITE_REQUEST_PRECISE) != 0;
    request.options.removeBackground = (native->options & SPRITE_REQUEST_REMOVE_BACKGROUND) != 0;
    request.options.smooth = (native->options & SPRITE_REQUEST_SMOOTH) != 0;
    request.options.keepAlpha = !request.options.removeBackground;
    request.options.originX = native->xOrigin;
    request.options.originY = native->yOrigin;
    return FillDownloadedSprite(record, request, map);
}

void SpriteLoadRequest_Free(ASYNC_REQ_CONTEXT* record) {
    if (record == nullptr) return;
    delete static_cast<SpriteExtensionRequest*>(record->m_userData);
    record->m_userData = nullptr;
}

int32_t Sprite_AddFromFile(const char* name, const SpriteLoadOptions& options) {
    if (name == nullptr) return -1;
    const std::string slotName = "__newsprite" + std::to_string(Sprite_Count());
    if (IsUrl(name)) {
        // The slot stays empty until the reply arrives; the event names it.
        const int32_t index = AddEmptySlot();
        if (StartSpriteDownload(name, index, false, options)) return index;
        Sprite_Delete(index);
        return -1;
    }
    CSprite sprite;
    if (IsVectorFileName(name)) {
        if (!LoadVectorFile(name, options, sprite)) return -1;
    } else if (!LoadSkeletonFile(name, sprite) && !LoadSpriteFile(name, options, sprite)) {
        // A skeleton that cannot be read is tried as an image of that name.
        return -1;
    }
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
