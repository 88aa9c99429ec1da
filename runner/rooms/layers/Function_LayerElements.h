// The layer_background_*, layer_sprite_* and layer_tile_* built-ins, and the per-step animation of
// background and sprite elements.
#pragma once

struct CRoom;

// The background and sprite element rows, then (after the rows registered between them) the
// tile element rows.
void LayerElements_RegisterBackgroundsAndSprites();
void LayerElements_RegisterTiles();
// Once a step: background and sprite elements advance their frame (frames per second divided by
// the game speed, or per game frame with speed type 1) and wrap once into the frame count.
void LayerElements_Animate(CRoom* room, double gameSpeed);
