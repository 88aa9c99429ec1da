// Texture pages: every texture the runner draws with is reached through a page index into one
// table. A page (TextureRecord) holds its device texture, its size as callers see it, its texel
// size, and its place in the texture groups. Pages come from the data file (one per TXTR entry),
// from surfaces, and from run-time sprites, fonts and bitmaps. Indices are stable: a freed slot is
// reused by the next page made.
//
// A page's device texture may be null (an external page not loaded yet), owned, or borrowed (a
// placeholder: the default sprite's page or the embedded fallback image stands in while the page
// loads through the texture load manager). Only owned textures are freed through the page.
//
// A TexturePageEntry (one TPAG item: eleven int16 values) cuts one packed image out of a page; it
// is read in place in the data file, whose items need not be aligned, so it is read by copying.
//
// Main thread only; worker jobs of the load manager never touch pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runner/graphics/textures/Texture_Group.h"

struct DeviceTexture;

struct TextureRecord {
    DeviceTexture* texture = nullptr;
    int16_t width = 0, height = 0;
    float texelWidth = 0, texelHeight = 0;  // 1 / device size
    int16_t deviceWidth = 0, deviceHeight = 0;
    int32_t mipLevels = 0;
    int32_t txtrIndex = -1;  // -1 for pages made at run time
    int32_t fileNumber = 0;  // the page's number among its group's external files
    int32_t group = -1;
    int32_t loadError = 0;   // -1 after a failed load
    bool inUse = false;
    bool placeholder = false;
    bool internalGroup = false;  // loaded on first use even when automatic loading is off
};

struct TexturePageEntry {
    int16_t sourceX, sourceY, sourceWidth, sourceHeight;
    int16_t targetX, targetY, targetWidth, targetHeight;
    int16_t boundingWidth, boundingHeight;
    int16_t page;
};
constexpr size_t TEXTURE_PAGE_ENTRY_SIZE = 22;

// The entry stored at `bytes` (22 little-endian int16 values).
TexturePageEntry TexturePageEntry_Read(const uint8_t* bytes);

struct TextureUVs {
    float left, top, right, bottom;
};
// Texture coordinates of an entry on its page record.
TextureUVs TexturePageEntry_UVs(const TexturePageEntry& entry, const TextureRecord& page);

// ---- the table ----
int32_t Texture_AllocRecord();
int32_t Texture_Count();
// The record when the index is in range, present and in use; else null.
TextureRecord* Texture_GetRecord(int32_t index);
// A page around an existing device texture (sizes and texels from width x height).
int32_t Texture_CreateFromDeviceTexture(DeviceTexture* texture, int32_t width, int32_t height);
// A page for one TXTR entry: with data, a device texture over the stored image (TextureData_Decode;
// `allowScale` lets the decoders down-scale); without (an external page), no texture, size 1 x 1.
int32_t Texture_CreateFromChunk(const uint8_t* data, uint32_t size, bool allowScale);
// The TXTR reader's whole step for entry `txtrIndex`: the page, then its TXTR number, file number
// and mip count, and the size of an external page from the entry. Answers the page index.
int32_t Texture_LoadTXTREntry(int32_t txtrIndex, const uint8_t* data, uint32_t size, uint32_t flags, uint32_t mipLevels,
                              int32_t width, int32_t height, int32_t fileNumber);
// Raw RGBA pixels when size is width x height x 4, else a stored image.
int32_t Texture_CreateFromData(int32_t width, int32_t height, const uint8_t* data, uint32_t size);
// Each byte becomes the alpha of a white pixel. -1 when the texture cannot be made.
int32_t Texture_CreateFromAlpha8(int32_t width, int32_t height, const uint8_t* alpha);
// A render target page: format code 1 gives kind 12, 2 kind 13, else 6.
int32_t Texture_CreateRenderTarget(int32_t width, int32_t height, bool renderTarget, uint32_t extraFlags, int32_t format);
int32_t Texture_CreateFromImage(const uint8_t* image, uint32_t size);

// A record ready for drawing, or a placeholder standing in while it loads, or null. The flags are
// those of TextureLoadManager::RequestTexture.
TextureRecord* Texture_Acquire(int32_t index, bool acceptQueued, bool force, bool synchronous, bool byGroup);
namespace texture_page_detail {
// The page table, in the open for the inline draw lookup below.
extern std::vector<TextureRecord*> g_records;
}  // namespace texture_page_detail
// Texture_Acquire(index, false, false, false, true), as every page-entry draw asks it: a resident
// page (owned, and not waiting on a group that loads on demand) is answered inline, without the
// load manager's calls.
// The resident page itself, null for any other: the answer Texture_AcquireToDraw gives without
// the load manager, which only game code can change (it frees, flushes or reloads pages).
inline TextureRecord* Texture_ResidentToDraw(int32_t index) {
    const std::vector<TextureRecord*>& records = texture_page_detail::g_records;
    if (index >= 0 && size_t(index) < records.size()) [[likely]] {
        TextureRecord* r = records[size_t(index)];
        if (r != nullptr && r->inUse && r->texture != nullptr && !r->placeholder) [[likely]] {
            if (r->group < 0) return r;
            const TextureGroup* group = TextureGroup_Get(r->group);
            if (group == nullptr || group->loadType != 1 || group->loaded) return r;
        }
    }
    return nullptr;
}
inline TextureRecord* Texture_AcquireToDraw(int32_t index) {
    if (TextureRecord* r = Texture_ResidentToDraw(index)) [[likely]]
        return r;
    return Texture_Acquire(index, false, false, false, true);
}
// The page's own device texture when it is ready to draw; null when it fails or is borrowed.
DeviceTexture* Texture_GetDeviceTexture(int32_t index);
float Texture_GetUVWidth(int32_t index);
float Texture_GetUVHeight(int32_t index);
void Texture_Preload(int32_t index);
void Texture_SetPriority(int32_t index, int32_t priority);
// Frees the page's own device texture; a run-time page also leaves the table.
void Texture_Free(int32_t index);
void Texture_FreeRecords();
// Game end: every owned device texture, group flags, then the records.
void Texture_FreeAll();

// The device-texture code reports each GPU part made or released here: the page's group status
// is refreshed and the texture debug lines are written.
void TexturePage_OnDeviceChange(DeviceTexture* texture, bool created);

// What texture pages ask of the sprites, which stand above them: whether a sprite exists (the
// default sprite of texturegroup_set_mode must) and the page of its first frame, which stands in
// while other pages load. Sprites fill the table at start (Sprite_InstallTexturePageResolver);
// until they do no sprite exists and none has a page.
struct TextureSpriteHooks {
    bool (*exists)(int32_t sprite) = nullptr;
    // The page of the sprite's first frame, or -1 when it has none.
    int32_t (*firstFramePage)(int32_t sprite) = nullptr;
};
void Texture_SetSpriteHooks(const TextureSpriteHooks& hooks);
bool Texture_SpriteExists(int32_t sprite);
int32_t Texture_SpriteFirstFramePage(int32_t sprite);

// texture_debug_messages: 0 off; above 1 also pages outside any group.
void TextureDebug_SetLevel(int32_t level);
int32_t TextureDebug_GetLevel();
