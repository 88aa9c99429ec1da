// The sprite resource built-ins: queries of a sprite's frames, size, origin and box, sprite_add
// from image files and sprite_save_strip.
#pragma once

void SpriteResource_RegisterBuiltins();
