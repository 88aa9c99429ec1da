// The tile-word, tilemap, tileset and layer_tilemap_* built-ins with draw_tile and draw_tilemap;
// the layer built-ins register them between the layer activation rows and the tile-element rows.
#pragma once

void Tilemap_RegisterBuiltins();
