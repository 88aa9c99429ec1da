// The drawing built-ins that read the room being drawn: draw_enable_drawevent, draw_getpixel and
// draw_getpixel_ext. They come first among the drawing rows, just before the sprite-drawing ones
// (runner/sprites/Function_SpriteDraw.h).
#pragma once

void DrawRoom_RegisterBuiltins();
