/*
 * Changes a sprite's origin and playback speed, and loads or flushes the texture pages its frames
 * use. Work that belongs to instances or sequences goes through a table of function pointers, each
 * tested for null before use, so the sprite code runs without them. Prefetching and flushing share
 * one shape: vector sprites are refused, skeletons go through ForEachAtlasPage, and bitmap frames
 * are mapped to pages by Sprite_FramePage. Both answer 0 for that last group and -1 for the other
 * two, even when a skeleton's pages were handled.
 */
#include "runner/sprites/Sprite_Edit.h"

#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/textures/Draw_TextureSeam.h"
#include "runner/graphics/textures/Texture_Group.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/runtime/errors/Console.h"
#include "runner/sprites/Skeleton_Sprite.h"
#include "runner/sprites/Sprite_Mask.h"

namespace {
SpriteUpHooks g_spriteUpHooks;

// A page that owns its device texture (not a placeholder standing in while it loads).
DeviceTexture* OwnTexture(const TextureRecord* record) {
    return record != nullptr && !record->placeholder ? record->texture : nullptr;
}

// A skeleton sprite's pages are its atlas's: each page that has a texture goes through `step`, one
// that has none is said and passed over. The answer stays -1, as for every kind but bitmaps.
template <typename Step>
double ForEachAtlasPage(const CSprite& sprite, int32_t spriteIndex, const char* what, Step step) {
    const SkeletonSprite* skeleton = sprite.skeleton.get();
    if (skeleton == nullptr) {
        MainConsole->Printf("%s: spine sprite does not have skeleton (sprite id %d)\n", what, spriteIndex);
        return -1;
    }
    // This count is the only bound on the index into atlas->pages, so the two must agree.
    const int32_t pages = SkeletonSprite_GetAtlasCount(skeleton);
    for (int32_t n = 0; n < pages; ++n) {
        const int32_t page = skeleton->atlas->pages[size_t(n)].texture;
        if (page == -1) {
            MainConsole->Printf("%s: spine sprite atlas texture not valid (sprite id %d)\n", what, spriteIndex);
            continue;
        }
        step(page);
    }
    return -1;
}

// Loads the page when it is not loaded and makes its device texture now; false when the page has
// no texture of its own.
bool PrefetchPage(int32_t page) {
    DeviceTexture* texture = OwnTexture(Texture_Acquire(page, true, true, false, false));
    if (texture == nullptr) return false;
    DeviceTexture_Prefetch(texture);
    return true;
}

void FlushPage(int32_t page) {
    // Looks the record up without loading, so flushing does not bring in a page merely to drop it.
    if (DeviceTexture* texture = OwnTexture(Texture_GetRecord(page))) DeviceTexture_Flush(texture);
}
}  // namespace

SpriteUpHooks& Sprite_UpHooks() { return g_spriteUpHooks; }

void Sprite_InvalidateInstances(int32_t spriteIndex) {
    if (g_spriteUpHooks.invalidateInstances != nullptr) g_spriteUpHooks.invalidateInstances(spriteIndex);
}

void Sprite_SetOffset(CSprite& sprite, int32_t x, int32_t y) {
    sprite.originX = x;
    sprite.originY = y;
    // Must follow both assignments: the draws cull with this radius around the drawing point, and
    // one left from the old origin could hide a visible sprite.
    Sprite_UpdateBoundsAndRadius(sprite);
}

void Sprite_SetSpeed(CSprite& sprite, float speed, int32_t type) {
    sprite.playbackSpeed = speed;
    sprite.speedType = type;
    // The sprite's own fields are written as well, since the getters fall back on them when no
    // hook answers.
    if (sprite.sequence != nullptr && g_spriteUpHooks.setSequenceSpeed != nullptr)
        g_spriteUpHooks.setSequenceSpeed(sprite.sequence, speed, type);
}

float Sprite_GetSpeed(const CSprite& sprite) {
    float speed = 0;
    int32_t type = 0;
    // A sequence's speed wins over the sprite's own, but only if the hook returns true; otherwise
    // the local values are ignored.
    if (sprite.sequence != nullptr && g_spriteUpHooks.sequenceSpeed != nullptr &&
        g_spriteUpHooks.sequenceSpeed(sprite.sequence, &speed, &type))
        return speed;
    return sprite.playbackSpeed;
}

int32_t Sprite_GetSpeedType(const CSprite& sprite) {
    float speed = 0;
    int32_t type = 0;
    if (sprite.sequence != nullptr && g_spriteUpHooks.sequenceSpeed != nullptr &&
        g_spriteUpHooks.sequenceSpeed(sprite.sequence, &speed, &type))
        return type;
    return sprite.speedType;
}

int32_t Sprite_FramePage(const CSprite& sprite, int32_t frame) {
    if (frame < 0) return -1;
    // No wrapping here, unlike the draws: a frame past the end gives -1. A null entry falls
    // through to the texture list.
    if (size_t(frame) < sprite.frameItems.size() && sprite.frameItems[size_t(frame)] != nullptr)
        return TexturePageEntry_Word(sprite.frameItems[size_t(frame)], TPE_PAGE);
    return size_t(frame) < sprite.textures.size() ? sprite.textures[size_t(frame)] : -1;
}

double Sprite_Prefetch(const CSprite& sprite, int32_t spriteIndex, const char* what) {
    if (sprite.kind == SPRITE_KIND_VECTOR) {
        MainConsole->Printf("%s: not supported for vector sprites (sprite id %d)\n", what, spriteIndex);
        return -1;
    }
    if (sprite.kind == SPRITE_KIND_SKELETAL) {
        // Each atlas page's group is brought up to date as soon as the page is resident.
        return ForEachAtlasPage(sprite, spriteIndex, what, [](int32_t page) {
            // A page that could not be made resident leaves its group's status alone.
            if (!PrefetchPage(page)) return;
            if (const TextureRecord* record = Texture_GetRecord(page); record != nullptr && record->group >= 0)
                TextureGroup_RefreshStatus(record->group);
        });
    }
    int32_t lastGroup = -1;
    for (int32_t i = 0; i < sprite.frameCount; ++i) {
        const int32_t page = Sprite_FramePage(sprite, i);
        if (page < 0 || !PrefetchPage(page)) continue;
        if (const TextureRecord* record = Texture_GetRecord(page)) lastGroup = record->group;
    }
    // One refresh after the loop, for the group of the last page prefetched; -1 means that no page
    // gave one.
    if (lastGroup >= 0) TextureGroup_RefreshStatus(lastGroup);
    return 0;
}

double Sprite_Flush(const CSprite& sprite, int32_t spriteIndex, const char* what) {
    if (sprite.kind == SPRITE_KIND_VECTOR) {
        MainConsole->Printf("%s: not supported for vector sprites (sprite id %d)\n", what, spriteIndex);
        return -1;
    }
    if (sprite.kind == SPRITE_KIND_SKELETAL) return ForEachAtlasPage(sprite, spriteIndex, what, FlushPage);
    // Frames may share a page, which is then flushed once for each of them.
    for (int32_t i = 0; i < sprite.frameCount; ++i) FlushPage(Sprite_FramePage(sprite, i));
    return 0;
}
