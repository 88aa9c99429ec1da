// gif_open, gif_add_surface, gif_save and gif_save_buffer: animated GIF files written from surfaces.
// Each open GIF is a giflib encoder that writes into a grow buffer; frames use the fixed 8-8-4
// palette (quality 0) or a palette of their own learnt by a neural-net quantiser (quality 1..3).
#pragma once

#include <cstdint>

void Gif_RegisterBuiltins();
// Closes every open GIF and frees its buffer (game end, tests).
void Gif_CloseAll();

