// Sprites copied, merged and deleted at run time. A copy holds its own textures (each sprite frees
// its own at deletion and at game end); frames drawn from the data file's entries are shared, as
// the data file outlives every sprite. Main thread only.
#pragma once

#include <cstdint>

#include "runner/sprites/Sprite_Main.h"

// Makes dest a copy of the bitmap sprite source, keeping dest's name, index, playback speed and
// speed type; dest's old textures are freed. A source of another kind changes nothing.
void Sprite_CopyFrom(CSprite& dest, const CSprite& source);
// A new slot "__newsprite<n>" copying the sprite; -1 when the index names no sprite.
int32_t Sprite_Duplicate(int32_t spriteIndex);
// Makes the destination a copy of the source; false when either names no sprite.
bool Sprite_Assign(int32_t destIndex, int32_t sourceIndex);
// Appends the source's frame bitmaps, rescaled to the destination's size (nearest neighbour).
// False, through the error reporter, when either holds no frame bitmaps; nothing then changes.
bool Sprite_Merge(CSprite& dest, const CSprite& source);

// Appends one frame made from pixels (a surface rectangle), rescaled to the sprite's size (nearest
// neighbour), after the optional background removal and smoothing; an empty sprite takes its size
// from the frame. The caller checks that the sprite holds frame bitmaps.
void Sprite_AddFrame(CSprite& sprite, SpriteBitmap frame, bool removeBackground, bool smooth);
// The default avatar picture: the sprite's one frame becomes 64 x 64 pixels holding a filled circle
// of radius 32 centred at (32, 32) in the current draw colour and alpha, transparent around it.
// Answers the sprite, or -1 when there is no such sprite.
int32_t Sprite_FillDefaultAvatar(int32_t sprite);
// Makes the frame the sprite's only one, with its origin (sprite_create_from_surface).
void Sprite_SetSingleFrame(CSprite& sprite, SpriteBitmap frame, bool removeBackground, bool smooth, int32_t originX,
                           int32_t originY);
// Each frame i of dest takes as alpha the smaller of its own and the brightness ((r + g + b) / 3)
// of frame (i mod count) of source, over the pixels both have. Refused through the error reporter
// when either holds no frame bitmaps; a source without frames changes nothing.
void Sprite_SetAlphaFromSprite(CSprite& dest, const CSprite& source);
