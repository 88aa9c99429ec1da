/*
 * Turns frame bitmaps into texture pages and then into page entries, and answers questions about
 * single frames. The textures come first, because each entry records its frame's texture number.
 * Sprites whose entries belong to the data file pass through without new textures or entries. The
 * rectangle lookup prefers entries and scans pixels only for a frame without one.
 */
#include "runner/sprites/Sprite_Frames.h"

#include <algorithm>

#include "runner/graphics/textures/Draw_TextureSeam.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/sprites/Vector_Sprite.h"

namespace {

// Frames held as data-file entries (borrowed) are the data file's; nothing is made for them.
bool DrawsFromBorrowedEntries(const CSprite& s) { return !s.frameItems.empty() && s.ownItems == nullptr; }

// A bitmap whose pixels fill its size; anything else is not made into a texture or read.
bool Usable(const SpriteBitmap& b) {
    // The signs are tested before the casts, so a negative size never becomes a huge size_t.
    return b.width > 0 && b.height > 0 && b.pixels.size() == size_t(b.width) * size_t(b.height);
}

int32_t TextureFromBitmap(const SpriteBitmap& b) {
    if (!Usable(b)) return -1;
    return Texture_CreateFromData(b.width, b.height, reinterpret_cast<const uint8_t*>(b.pixels.data()),
                                  uint32_t(b.pixels.size() * 4));
}

}  // namespace

// Each slot is set to -1 once freed, so a second call frees no page twice; the list keeps its
// length.
void Sprite_FreeTextures(CSprite& s) {
    if (s.vector != nullptr) Vector_FreeTextures(*s.vector);
    for (int32_t& texture : s.textures) {
        if (texture >= 0) Texture_Free(texture);
        texture = -1;
    }
}

void Sprite_MakeFrameTextures(CSprite& s) {
    Sprite_FreeTextures(s);
    // A sprite without frame bitmaps gets no textures; the list never outgrows the bitmaps, so a
    // frame count read from a file cannot make it allocate for frames that do not exist.
    if (DrawsFromBorrowedEntries(s) || s.frameBitmaps.empty()) return;
    // With frameCount 5 and 3 bitmaps this makes 3 slots; a negative count makes none.
    s.textures.assign(std::min(size_t(std::max(s.frameCount, 0)), s.frameBitmaps.size()), -1);
    for (size_t f = 0; f < s.textures.size(); ++f) {
        s.textures[f] = TextureFromBitmap(s.frameBitmaps[f]);
        if (s.preload && s.textures[f] >= 0) Texture_Preload(s.textures[f]);
    }
}

void Sprite_MakeFrameItems(CSprite& s) {
    if (DrawsFromBorrowedEntries(s)) return;
    auto items = std::make_shared<std::vector<TexturePageEntry>>();
    items->reserve(s.frameBitmaps.size());
    for (size_t f = 0; f < s.frameBitmaps.size(); ++f) {
        const int16_t w = int16_t(s.frameBitmaps[f].width), h = int16_t(s.frameBitmaps[f].height);
        const int32_t texture = f < s.textures.size() ? s.textures[f] : -1;
        // A missing texture stays -1 through the narrowing casts.
        items->push_back(TexturePageEntry{0, 0, w, h, 0, 0, w, h, w, h, int16_t(uint16_t(uint32_t(texture)))});
    }
    // The frames point into the shared vector, which is complete by now, so no later growth can
    // move its entries. Moving the shared pointer below leaves them in place too.
    s.frameItems.clear();
    for (const TexturePageEntry& e : *items) s.frameItems.push_back(&e);
    // A non-null ownItems marks the entries as the sprite's own, which lets a later call rebuild
    // them.
    s.ownItems = items->empty() ? nullptr : std::move(items);
}

void Sprite_InitTextures() {
    for (int32_t i = 0; i < Sprite_Count(); ++i) {
        CSprite* s = Sprite_Get(i);
        if (s == nullptr) continue;
        Sprite_MakeFrameTextures(*s);
        Sprite_MakeFrameItems(*s);
    }
}

std::unique_ptr<SpriteBitmap> Sprite_GetFrameBitmap(const CSprite& s, int32_t frame) {
    if (s.kind != SPRITE_KIND_BITMAP || frame < 0 || size_t(frame) >= s.frameBitmaps.size()) return nullptr;
    return std::make_unique<SpriteBitmap>(s.frameBitmaps[size_t(frame)]);
}

// An entry's right and bottom lie one past its last pixel, while the pixel scan gives the last
// pixel itself: a fully opaque bitmap 16 wide ends at 16 by its entry, at 15 by the scan.
SpriteFrameRect Sprite_GetFrameRect(const CSprite& s, int32_t frame) {
    if (frame < 0 || frame >= s.frameCount) return {};
    if (s.kind == SPRITE_KIND_VECTOR) {
        // A frame's stored bounds, kept in the timeline's order: left, right, top, bottom.
        if (s.vector == nullptr || size_t(frame) >= s.vector->timeline.frames.size()) return {};
        const float* b = s.vector->timeline.frames[size_t(frame)].bounds;
        return {b[0], b[2], b[1], b[3]};
    }
    if (size_t(frame) < s.frameItems.size()) {
        const TexturePageEntry* e = s.frameItems[size_t(frame)];
        if (e == nullptr) return {};
        const float x = TexturePageEntry_Word(e, TPE_TARGET_X), y = TexturePageEntry_Word(e, TPE_TARGET_Y);
        return {x, y, x + float(TexturePageEntry_Word(e, TPE_SOURCE_WIDTH)),
                y + float(TexturePageEntry_Word(e, TPE_SOURCE_HEIGHT))};
    }
    if (size_t(frame) >= s.frameBitmaps.size()) return {};
    const SpriteBitmap& b = s.frameBitmaps[size_t(frame)];
    // Starts inside out so the first visible pixel sets all four sides: in a 4x4 bitmap with only
    // (1,1) and (2,1) visible, (3,3,0,0) becomes (1,1,2,1).
    SpriteFrameRect r{float(b.width - 1), float(b.height - 1), 0, 0};
    if (!Usable(b)) return r;
    for (int32_t y = 0; y < b.height; ++y) {
        for (int32_t x = 0; x < b.width; ++x) {
            if ((b.pixels[size_t(y) * size_t(b.width) + size_t(x)] >> 24) == 0) continue;
            r.left = std::min(r.left, float(x)), r.top = std::min(r.top, float(y));
            r.right = std::max(r.right, float(x)), r.bottom = std::max(r.bottom, float(y));
        }
    }
    return r;
}
