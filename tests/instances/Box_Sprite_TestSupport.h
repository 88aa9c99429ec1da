// Sprites made in place for collision tests, without a data file.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "runner/sprites/Sprite_Main.h"

// Adds a width x height sprite whose box is the whole image, origin (0, 0), with `masks` equal
// masks: solid everywhere except the pixels `hole` names (x, y pairs); no mask at all with masks = 0.
// Answers its index.
inline int32_t AddBoxSprite(int32_t width, int32_t height, bool precise, int32_t masks,
                            std::initializer_list<std::pair<int32_t, int32_t>> hole) {
    CSprite sprite;
    sprite.frameCount = 1;
    sprite.width = width;
    sprite.height = height;
    sprite.bboxRight = float(width - 1);
    sprite.bboxBottom = float(height - 1);
    sprite.precise = precise;
    if (masks > 0) {
        SpriteMaskBits bits;
        bits.bits.assign(size_t(sprite.MaskBytes()), 0xFF);
        for (auto [x, y] : hole) bits.bits[size_t(y * sprite.RowBytes() + x / 8)] &= uint8_t(~(0x80 >> (x % 8)));
        sprite.masks.assign(size_t(masks), bits);
        sprite.masksBuilt = true;
    }
    return Sprite_Add(sprite);
}
