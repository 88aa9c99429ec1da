#include "runner/sprites/Sprite_Main.h"

#include <cstddef>
#include <vector>

namespace {
// Held by pointer so that a record handed out stays put while the table grows.
std::vector<CSprite*>& Sprites() {
    static std::vector<CSprite*> sprites;
    return sprites;
}
}  // namespace

CSprite* Sprite_Get(int32_t spriteIndex) {
    std::vector<CSprite*>& sprites = Sprites();
    if (spriteIndex < 0 || size_t(spriteIndex) >= sprites.size()) return nullptr;
    return sprites[size_t(spriteIndex)];
}

int32_t Sprite_Add(const CSprite& sprite) {
    Sprites().push_back(new CSprite(sprite));
    return int32_t(Sprites().size() - 1);
}

void Sprite_FreeAll() {
    for (CSprite* sprite : Sprites()) delete sprite;
    Sprites().clear();
    Sprites().shrink_to_fit();
}
