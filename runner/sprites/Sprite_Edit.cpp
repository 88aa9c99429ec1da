#include "runner/sprites/Sprite_Edit.h"

#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/textures/Draw_TextureSeam.h"
#include "runner/graphics/textures/Texture_Group.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/runtime/errors/Console.h"
#include "runner/sprites/Sprite_Mask.h"

namespace {
SpriteUpHooks g_spriteUpHooks;

// A page that owns its device texture (not a placeholder standing in while it loads).
DeviceTexture* OwnTexture(const TextureRecord* record) {
    return record != nullptr && !record->placeholder ? record->texture : nullptr;
}

// Skeleton sprites keep their atlas pages with skeleton data this build does not load.
double SkeletonWithoutData(int32_t spriteIndex, const char* what) {
    MainConsole->Printf("%s: spine sprite does not have skeleton (sprite id %d)\n", what, spriteIndex);
    return -1;
}
}  // namespace

SpriteUpHooks& Sprite_UpHooks() { return g_spriteUpHooks; }

void Sprite_InvalidateInstances(int32_t spriteIndex) {
    if (g_spriteUpHooks.invalidateInstances != nullptr) g_spriteUpHooks.invalidateInstances(spriteIndex);
}

void Sprite_SetOffset(CSprite& sprite, int32_t x, int32_t y) {
    sprite.originX = x;
    sprite.originY = y;
    Sprite_UpdateBoundsAndRadius(sprite);
}

void Sprite_SetSpeed(CSprite& sprite, float speed, int32_t type) {
    sprite.playbackSpeed = speed;
    sprite.speedType = type;
    if (sprite.sequence != nullptr && g_spriteUpHooks.setSequenceSpeed != nullptr)
        g_spriteUpHooks.setSequenceSpeed(sprite.sequence, speed, type);
}

float Sprite_GetSpeed(const CSprite& sprite) {
    float speed = 0;
    int32_t type = 0;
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
    if (size_t(frame) < sprite.frameItems.size() && sprite.frameItems[size_t(frame)] != nullptr)
        return TexturePageEntry_Word(sprite.frameItems[size_t(frame)], TPE_PAGE);
    return size_t(frame) < sprite.textures.size() ? sprite.textures[size_t(frame)] : -1;
}

double Sprite_Prefetch(const CSprite& sprite, int32_t spriteIndex, const char* what) {
    if (sprite.kind == SPRITE_KIND_VECTOR) {
        MainConsole->Printf("%s: not supported for vector sprites (sprite id %d)\n", what, spriteIndex);
        return -1;
    }
    if (sprite.kind == SPRITE_KIND_SKELETAL) return SkeletonWithoutData(spriteIndex, what);
    int32_t lastGroup = -1;
    for (int32_t i = 0; i < sprite.frameCount; ++i) {
        const int32_t page = Sprite_FramePage(sprite, i);
        if (page < 0) continue;
        if (DeviceTexture* texture = OwnTexture(Texture_Acquire(page, true, true, false, false))) {
            DeviceTexture_Prefetch(texture);
            if (const TextureRecord* record = Texture_GetRecord(page)) lastGroup = record->group;
        }
    }
    if (lastGroup >= 0) TextureGroup_RefreshStatus(lastGroup);
    return 0;
}

double Sprite_Flush(const CSprite& sprite, int32_t spriteIndex, const char* what) {
    if (sprite.kind == SPRITE_KIND_VECTOR) {
        MainConsole->Printf("%s: not supported for vector sprites (sprite id %d)\n", what, spriteIndex);
        return -1;
    }
    if (sprite.kind == SPRITE_KIND_SKELETAL) return SkeletonWithoutData(spriteIndex, what);
    for (int32_t i = 0; i < sprite.frameCount; ++i)
        if (DeviceTexture* texture = OwnTexture(Texture_GetRecord(Sprite_FramePage(sprite, i))))
            DeviceTexture_Flush(texture);
    return 0;
}
