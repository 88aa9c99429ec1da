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
