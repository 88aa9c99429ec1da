// Frames made at run time: the texture pages and page entries of sprites whose frames are held as
// bitmaps, and the frame accessors other code reads (a frame's bitmap, its rectangle).
//
// Sprites whose frames are data-file entries keep them: making textures or items for them only
// frees textures they may hold.
#pragma once

#include <cstdint>
#include <memory>

#include "runner/sprites/Sprite_Main.h"

// Frees the sprite's frame textures; unless it draws from entries it does not own, makes one
// texture page per frame from that frame's bitmap (-1 for a frame without a usable bitmap),
// loaded at once when the sprite preloads.
void Sprite_MakeFrameTextures(CSprite& sprite);
// Unless the sprite draws from entries it does not own: one whole-bitmap entry per frame bitmap on
// that frame's texture page, which the frames then draw from.
void Sprite_MakeFrameItems(CSprite& sprite);
// Frees the frame textures and sets each to -1 (game end).
void Sprite_FreeTextures(CSprite& sprite);
// Textures and entries for every sprite of the table, in index order (graphics start).
void Sprite_InitTextures();

// A copy of a frame's bitmap: a bitmap sprite holding frame bitmaps and a frame in range; null
// otherwise.
std::unique_ptr<SpriteBitmap> Sprite_GetFrameBitmap(const CSprite& sprite, int32_t frame);

// A frame's rectangle in the sprite's pixels: the entry's cropped image (target x, y to target x +
// source width, target y + source height), else the frame bitmap's pixels of non-zero alpha
// ((width - 1, height - 1, 0, 0) for a bitmap with none); a vector frame's stored bounds. All 0
// for a frame out of range.
struct SpriteFrameRect {
    float left = 0, top = 0, right = 0, bottom = 0;
};
SpriteFrameRect Sprite_GetFrameRect(const CSprite& sprite, int32_t frame);
