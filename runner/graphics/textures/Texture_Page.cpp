/*
 * Keeps one table of texture page records and hands out the index by which the rest of the runner
 * names a page. The creation functions take a slot, attach a device texture and write the page's
 * index back into it, so a device texture can be traced to its record. Drawing goes through
 * Texture_Acquire, which asks the load manager for the page and, while that is refused, lends the
 * record another page's texture marked as a placeholder. That mark decides ownership: the freeing
 * functions release only textures whose record is not a placeholder. Nothing here locks, so the
 * table belongs to one thread.
 */
#include "runner/graphics/textures/Texture_Page.h"

#include <cstring>
#include <vector>

#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/graphics/textures/Texture_Group.h"
#include "runner/graphics/textures/Texture_LoadManager.h"
#include "runner/runtime/errors/Console.h"

namespace texture_page_detail {
// Holds pointers rather than records, so a TextureRecord pointer stays valid when the vector
// grows. A slot that is not in use keeps its allocation until Texture_FreeRecords.
std::vector<TextureRecord*> g_records;
}  // namespace texture_page_detail

namespace {

using texture_page_detail::g_records;

struct PageTable {
    TextureSpriteHooks sprites;
    int32_t debugLevel = 0;
};
PageTable g_pages;

// Sizes are stored as int16, so 32767 is the largest that fits. The texel size comes from the
// device size, not the page size: a 2048 wide device texture gives 1/2048. A zero or negative
// device size gives 1.0 instead of a division by zero.
void SetSize(TextureRecord* r, int32_t width, int32_t height, int32_t deviceWidth, int32_t deviceHeight) {
    r->width = int16_t(width), r->height = int16_t(height);
    r->deviceWidth = int16_t(deviceWidth), r->deviceHeight = int16_t(deviceHeight);
    r->texelWidth = deviceWidth > 0 ? 1.0f / float(deviceWidth) : 1.0f;
    r->texelHeight = deviceHeight > 0 ? 1.0f / float(deviceHeight) : 1.0f;
}

// A page owning `texture`, sized from it.
int32_t PageFor(DeviceTexture* texture, int32_t width, int32_t height) {
    // Passing null through as -1 lets callers hand over the result of a create or decode call
    // unchecked, and no slot is used up.
    if (texture == nullptr) return -1;
    const int32_t index = Texture_AllocRecord();
    TextureRecord* r = g_records[size_t(index)];
    r->texture = texture;
    texture->pageIndex = index;
    SetSize(r, width, height, texture->width, texture->height);
    return index;
}

// Points the record at another page's texture while its own loads.
bool Borrow(TextureRecord* record, int32_t page, bool acceptQueued) {
    if (page < 0 || !TextureLoadManager::RequestTexture(page, acceptQueued, true, false, false)) return false;
    const TextureRecord* source = Texture_GetRecord(page);
    // A page that is itself borrowing is refused. Every borrowed pointer therefore leads straight
    // to the owning page's texture, which Texture_Free relies on when it searches for borrowers.
    if (source == nullptr || source->texture == nullptr || source->placeholder) return false;
    record->texture = source->texture;
    record->placeholder = true;
    return true;
}

void LogTexture(const char* what, const DeviceTexture* t) {
    // A device texture with a negative pageIndex belongs to no page, so there is nothing to name
    // in the line.
    if (g_pages.debugLevel == 0 || t == nullptr || t->pageIndex < 0) return;
    const TextureRecord* r = Texture_GetRecord(t->pageIndex);
    const TextureGroup* g = r != nullptr ? TextureGroup_Get(r->group) : nullptr;
    if (g != nullptr) {
        MainConsole->Printf("Texture %s - Group: \"%s\", Texture ID: %d, Width: %d, Height %d\n", what,
                            g->name != nullptr ? g->name : "", t->pageIndex, t->width, t->height);
    } else if (g_pages.debugLevel > 1) {
        MainConsole->Printf("Texture %s - Group: None, Texture ID: %d, Width: %d, Height %d\n", what, t->pageIndex,
                            t->width, t->height);
    }
}

}  // namespace

TexturePageEntry TexturePageEntry_Read(const uint8_t* bytes) {
    int16_t v[11];
    // Builds each value from two bytes, low byte first, so the source needs no alignment. Bytes 34
    // 12 give 0x1234, and FF FF give -1 through the int16 cast.
    for (int i = 0; i < 11; ++i) v[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return TexturePageEntry{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10]};
}

// Scales the source rectangle by the page's texel size. On a 1024 wide page, sourceX 64 and
// sourceWidth 32 give left 0.0625 and right 0.09375.
TextureUVs TexturePageEntry_UVs(const TexturePageEntry& e, const TextureRecord& page) {
    return TextureUVs{float(e.sourceX) * page.texelWidth, float(e.sourceY) * page.texelHeight,
                      float(e.sourceX + e.sourceWidth) * page.texelWidth, float(e.sourceY + e.sourceHeight) * page.texelHeight};
}

// Takes the first unused slot, reset to defaults so nothing of its former page survives, and
// appends a new record only when none is free. The slot is marked in use at once, so the next call
// cannot return it again.
int32_t Texture_AllocRecord() {
    for (size_t i = 0; i < g_records.size(); ++i) {
        if (!g_records[i]->inUse) {
            *g_records[i] = TextureRecord{};
            g_records[i]->inUse = true;
            return int32_t(i);
        }
    }
    auto* r = new TextureRecord;
    r->inUse = true;
    g_records.push_back(r);
    return int32_t(g_records.size() - 1);
}

int32_t Texture_Count() { return int32_t(g_records.size()); }

TextureRecord* Texture_GetRecord(int32_t index) {
    if (index < 0 || size_t(index) >= g_records.size()) return nullptr;
    TextureRecord* r = g_records[size_t(index)];
    return r != nullptr && r->inUse ? r : nullptr;
}

int32_t Texture_CreateFromDeviceTexture(DeviceTexture* texture, int32_t width, int32_t height) {
    if (texture == nullptr) return -1;
    const int32_t index = Texture_AllocRecord();
    TextureRecord* r = g_records[size_t(index)];
    r->texture = texture;
    texture->pageIndex = index;
    SetSize(r, width, height, width, height);
    return index;
}

int32_t Texture_CreateFromChunk(const uint8_t* data, uint32_t size, bool allowScale) {
    const int32_t index = Texture_AllocRecord();
    TextureRecord* r = g_records[size_t(index)];
    if (data == nullptr || size == 0) {
        // With no data the page still gets a valid index and a non-zero size, while its null
        // texture shows that it has yet to be loaded.
        SetSize(r, 1, 1, 1, 1);
        return index;
    }
    TextureInfo info;
    DeviceTexture* t = TextureData_Decode(data, size, &info, allowScale);
    if (t == nullptr) {
        // An image of no known form: the page stays without a texture and draws as its stand-in.
        SetSize(r, 1, 1, 1, 1);
        r->loadError = -1;
        return index;
    }
    r->texture = t;
    t->pageIndex = index;
    SetSize(r, info.width, info.height, info.width, info.height);
    return index;
}

int32_t Texture_LoadTXTREntry(int32_t txtrIndex, const uint8_t* data, uint32_t size, uint32_t flags, uint32_t mipLevels,
                              int32_t width, int32_t height, int32_t fileNumber) {
    const int32_t index = Texture_CreateFromChunk(data, size, (flags & 1) != 0);
    TextureRecord* r = g_records[size_t(index)];
    r->txtrIndex = txtrIndex;
    r->fileNumber = fileNumber;
    r->mipLevels = int32_t(mipLevels);
    if (r->texture == nullptr) {
        // Replaces the 1 x 1 size with the entry's own, so texture coordinates can be worked out
        // before the image is loaded. This also covers data that failed to decode.
        SetSize(r, width, height, width, height);
    } else if (mipLevels != 0) {
        r->texture->mipLevelsWanted = int32_t(mipLevels);
        r->texture->flags |= DTEX_WANTS_MIPS;
    }
    return index;
}

int32_t Texture_CreateFromData(int32_t width, int32_t height, const uint8_t* data, uint32_t size) {
    if (data == nullptr || width <= 0 || height <= 0) return -1;
    // The byte count alone decides: a 4 x 4 image of exactly 64 bytes is taken as raw pixels, and
    // any other count goes to the decoder. The product is taken in 64 bits because 65536 x 65536
    // would wrap to 0 in 32.
    if (uint64_t(size) == uint64_t(width) * uint64_t(height) * 4) {
        DeviceTexture* t = DeviceTexture_Create(width, height, 0, 0, TEXKIND_RGBA8);
        DeviceTexture_SetPixels(t, width, height, reinterpret_cast<const uint32_t*>(data));
        return PageFor(t, width, height);
    }
    TextureInfo info;
    DeviceTexture* t = TextureData_Decode(data, size, &info, true);
    return PageFor(t, width, height);
}

int32_t Texture_CreateFromAlpha8(int32_t width, int32_t height, const uint8_t* alpha) {
    if (alpha == nullptr || width <= 0 || height <= 0) return -1;
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    // Puts the byte in the top eight bits over white: 0x80 becomes 0x80FFFFFF.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(alpha[i]) << 24 | 0x00FFFFFFu;
    DeviceTexture* t = DeviceTexture_Create(width, height, 0, 0, TEXKIND_RGBA8);
    DeviceTexture_SetPixels(t, width, height, pixels.data());
    // Checked before PageFor, so a texture left without pixels never occupies a table slot.
    if (t == nullptr || t->pixels.empty()) {
        DeviceTexture_Free(t);
        return -1;
    }
    return PageFor(t, width, height);
}

int32_t Texture_CreateRenderTarget(int32_t width, int32_t height, bool renderTarget, uint32_t extraFlags, int32_t format) {
    // The caller's extra flags are moved above the three lowest bits: an extra flag of 1 becomes
    // 8.
    const uint32_t flags = (renderTarget ? uint32_t(DTEX_CREATE_TARGET) : 0u) | (extraFlags << 3);
    const int32_t kind = format == 1 ? 12 : format == 2 ? 13 : TEXKIND_RGBA8;
    DeviceTexture* t = DeviceTexture_Create(width, height, 0, flags, kind);
    return PageFor(t, width, height);
}

int32_t Texture_CreateFromImage(const uint8_t* image, uint32_t size) {
    TextureInfo info;
    DeviceTexture* t = TextureData_Decode(image, size, &info, true);
    return t != nullptr ? PageFor(t, info.width, info.height) : -1;
}

TextureRecord* Texture_Acquire(int32_t index, bool acceptQueued, bool force, bool synchronous, bool byGroup) {
    TextureRecord* record = Texture_GetRecord(index);
    if (record == nullptr) return nullptr;
    if (TextureLoadManager::IsResident(record, byGroup)) [[likely]] return record;
    if (TextureLoadManager::RequestTexture(index, acceptQueued, force, synchronous, byGroup)) return record;
    // The request was refused but the page owns a texture. It is returned as it is, because
    // borrowing would overwrite the only pointer this record has to it.
    if (record->texture != nullptr && !record->placeholder) {
        MainConsole->Printf("State error for texture %d\n", index);
        return record;
    }
    const int32_t sprite = TextureLoadManager::DefaultSprite();
    // The default sprite's page is tried first and may be merely queued, in which case Borrow
    // fails for now and the embedded fallback below gets its turn.
    if (sprite >= 0 && Texture_SpriteExists(sprite) && Borrow(record, Texture_SpriteFirstFramePage(sprite), true)) {
        return record;
    }
    if (const EmbeddedImage* fallback = EmbeddedImage_Fallback()) {
        if (fallback->entry != nullptr && Borrow(record, TexturePageEntry_Read(fallback->entry).page, false)) return record;
    }
    return nullptr;
}

DeviceTexture* Texture_GetDeviceTexture(int32_t index) {
    const TextureRecord* r = Texture_Acquire(index, false, false, false, true);
    return r != nullptr && !r->placeholder ? r->texture : nullptr;
}

float Texture_GetUVWidth(int32_t index) {
    const TextureRecord* r = Texture_Acquire(index, false, false, false, true);
    // Gives the share of the device texture that the page covers: 100 pixels on a 128 wide texture
    // give 0.78125. Borrowing leaves the record's sizes alone, so a placeholder answers with its
    // own page's figures. Asking can also start a load.
    return r != nullptr ? float(r->width) * r->texelWidth : 1.0f;
}

float Texture_GetUVHeight(int32_t index) {
    const TextureRecord* r = Texture_Acquire(index, false, false, false, true);
    return r != nullptr ? float(r->height) * r->texelHeight : 1.0f;
}

// There is nothing to preload or prioritise on this platform beyond the load request itself.
void Texture_Preload(int32_t index) {
    if (TextureLoadManager::RequestTexture(index, false, false, false, true)) Texture_Acquire(index, false, true, false, true);
}

void Texture_SetPriority(int32_t index, int32_t) { Texture_Acquire(index, false, false, false, true); }

void Texture_Free(int32_t index) {
    TextureRecord* r = Texture_GetRecord(index);
    if (r == nullptr) return;
    if (r->texture != nullptr && !r->placeholder) {
        DeviceTexture* freed = r->texture;
        // No page may keep borrowing a texture that is gone.
        for (TextureRecord* other : g_records) {
            if (other != nullptr && other->placeholder && other->texture == freed) other->texture = nullptr, other->placeholder = false;
        }
        DeviceTexture_Free(freed);
    }
    r->texture = nullptr;
    r->placeholder = false;
    TextureGroup_ClearLoaded(r->group);
    // Only run-time pages give up their slot. A page from the data file keeps its record and
    // index, so it can be loaded again under the same number.
    if (r->txtrIndex == -1) r->inUse = false;
}

void Texture_FreeRecords() {
    // Deletes the records but not their device textures, so owned textures must be freed first.
    // All page indices and record pointers are invalid afterwards.
    for (TextureRecord* r : g_records) delete r;
    g_records.clear();
}

void Texture_FreeAll() {
    // Surfaces are pages too: their records go with the pages rather than name freed ones.
    Surface_FreeAll();
    for (int32_t i = 0; i < Texture_Count(); ++i) {
        TextureRecord* r = g_records[size_t(i)];
        // Borrowed textures are skipped because their owner's turn in this loop frees them;
        // freeing them here too would release them twice.
        if (r->inUse && r->texture != nullptr && !r->placeholder) {
            DeviceTexture_Free(r->texture);
            r->texture = nullptr;
        }
        TextureGroup_ClearLoaded(r->group);
    }
    Texture_FreeRecords();
}

void TexturePage_OnDeviceChange(DeviceTexture* texture, bool created) {
    LogTexture(created ? "unpacked" : "flushed", texture);
    // A pageIndex that names no live record yields null here, so a texture outside the table
    // changes no group status.
    if (const TextureRecord* r = Texture_GetRecord(texture->pageIndex)) TextureGroup_RefreshStatus(r->group);
}

void Texture_SetSpriteHooks(const TextureSpriteHooks& hooks) { g_pages.sprites = hooks; }
// Until hooks are set, no sprite exists and the page lookup gives -1, which Borrow rejects.
bool Texture_SpriteExists(int32_t sprite) { return g_pages.sprites.exists != nullptr && g_pages.sprites.exists(sprite); }
int32_t Texture_SpriteFirstFramePage(int32_t sprite) {
    return g_pages.sprites.firstFramePage != nullptr ? g_pages.sprites.firstFramePage(sprite) : -1;
}
void TextureDebug_SetLevel(int32_t level) { g_pages.debugLevel = level; }
int32_t TextureDebug_GetLevel() { return g_pages.debugLevel; }
