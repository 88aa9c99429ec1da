// Collision masks and bounding boxes of sprites.
//
// Mask format (stored in the data file or built here): one bit per pixel of width x height, rows
// top to bottom, each row (width + 7) / 8 bytes, leftmost pixel in the most significant bit
// (bit 7 - (x & 7) of byte (x >> 3) + y x rowbytes), a set bit solid. A missing mask counts as
// solid everywhere. Lookups never read outside a mask's bytes: a pixel outside the mask is clear.
//
// Mask kinds (sprite_collision_mask): 0 precise from the pixels, 1 rectangle (no bits), 2 ellipse
// and 3 diamond inscribed in the bounding box. Box modes: 0 automatic from the pixels, 1 full
// image, 2 manual. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/sprites/Sprite_Main.h"

enum SpriteMaskKind : int32_t { MASK_PRECISE = 0, MASK_RECTANGLE = 1, MASK_ELLIPSE = 2, MASK_DIAMOND = 3 };

// A frame's mask as collision code reads it; bits null means solid everywhere.
struct SpriteMask {
    const uint8_t* bits = nullptr;
    int32_t width = 0, height = 0, rowBytes = 0;
};

// The mask to test for a frame: the built masks when there are any, else the stored ones; with
// per-frame masks entry (frame mod count), negative frames wrapped; else the first.
SpriteMask Sprite_GetMask(const CSprite& sprite, int32_t frame);
// The bit of pixel (x, y): true without bits, false outside the mask.
inline bool Sprite_MaskBitTest(const SpriteMask& mask, int32_t x, int32_t y) {
    if (mask.bits == nullptr) return true;
    if (uint32_t(x) >= uint32_t(mask.width) || uint32_t(y) >= uint32_t(mask.height)) return false;
    return (mask.bits[size_t(y) * size_t(mask.rowBytes) + size_t(x >> 3)] >> (7 - (x & 7))) & 1;
}

// Rebuilds the box and masks of a bitmap sprite that holds frame bitmaps (sprite_collision_mask,
// after the caller set the precise flag to kind != 1). rect is left, top, right, bottom for the
// manual mode; a pixel widens the automatic box when its alpha is above tolerance & 0xFF.
// separate: one mask per frame from its own pixels; else each frame's mask is merged with the first.
// A sprite whose frames are data-file entries has no pixels here: only its built masks are freed.
void Sprite_SetCollisionMask(CSprite& sprite, bool separate, int32_t bboxMode, const float rect[4], int32_t kind,
                             int32_t tolerance);
// Writes one frame's mask of a kind into target (sized to the sprite's mask), then ORs merge in.
void Sprite_BuildMask(const CSprite& sprite, const SpriteMaskBits* merge, SpriteMaskBits& target,
                      const SpriteBitmap& bitmap, int32_t kind);
// One precise mask per frame bitmap, when the sprite is precise, transparent and a bitmap sprite.
void Sprite_CreatePreciseMasks(CSprite& sprite);
// The culling radius from the origin, then the box by mode (after frames, origin or mode change).
void Sprite_UpdateBoundsAndRadius(CSprite& sprite);
void Sprite_FreeMasks(CSprite& sprite);
// sprite_set_bbox: stores the box only in the manual mode, as given.
void Sprite_SetBBox(CSprite& sprite, float left, float top, float right, float bottom);
// sprite_set_bbox_mode: a mode 0..2 that differs from the current one is stored and the box updated.
void Sprite_SetBBoxMode(CSprite& sprite, int32_t mode);
