// Tilemaps: the tile word, the global tile mask, the cell under a room point, the per-step
// animation and the drawing of a tilemap or of one tile.
//
// A tile word is bits 0-18 the tile index (0 the empty tile, never drawn), bit 28 mirror, bit 29
// flip, bit 30 rotate; the other bits are kept as written. Before a word is tested against a
// tileset or drawn it is ANDed with its tilemap's mask and the global mask; stored words are never
// masked. How the flags combine when drawn: mirror and flip reverse the tile's texture rectangle,
// then rotate turns it a quarter turn clockwise.
//
// Drawing has two paths. When the tileset's image maps onto its texture as one uncropped
// rectangle (a page of its own, or a page entry without crop) every visible cell of the range
// under the culling rectangle becomes two triangles written straight into the batch (the fast
// path). A cropped entry goes cell by cell through the background drawer (the per-tile path).
// Sizes in pixels, frames as the tileset numbers them. Main thread only.
#pragma once

#include <cstdint>

#include "runner/rooms/drawing/Draw_Room.h"

struct CBackground;
struct CRoom;
struct RoomLayer;
struct RoomLayerElement;

constexpr uint32_t TILE_INDEX_MASK = 0x7FFFF;
constexpr uint32_t TILE_MIRROR = 0x10000000;
constexpr uint32_t TILE_FLIP = 0x20000000;
constexpr uint32_t TILE_ROTATE = 0x40000000;
constexpr uint32_t TILE_MASK_ALL = 0x7FFFFFFF;  // the initial global and per-tilemap mask

// The most cells one tilemap may hold (256 MiB of words): larger sizes, and negative ones, are
// refused with a message instead of exhausting memory.
constexpr int64_t TILEMAP_MAX_CELLS = int64_t{1} << 26;
inline bool Tilemap_SizeAllowed(int32_t width, int32_t height) {
    return width >= 0 && height >= 0 && int64_t(width) * int64_t(height) <= TILEMAP_MAX_CELLS;
}

uint32_t Tilemap_GlobalMask();
void Tilemap_SetGlobalMask(uint32_t mask);

// Where a room point falls on a tilemap whose tileset has tiles of tw x th pixels; the layer's
// offsets count. `inside` is false past any edge (the right and bottom edges are outside).
struct TilemapCell {
    bool inside = false;
    int32_t column = -1, row = -1;  // unclamped
};
TilemapCell Tilemap_CellAtPixel(const RoomLayerElement& tilemap, const CBackground& tileset, float px, float py);

// Once a step for every tilemap of the room: frame advances by 1,000,000 / frame time / game
// speed and wraps into the tileset's frames per tile. A missing tileset, a frame time or game
// speed of 0 or no frames leaves the frame as it is.
void Tilemap_Animate(CRoom* room, double gameSpeed);

// Draws the tilemap: with a layer at its own position plus the layer's offsets and the current
// drawing depth; without one (draw_tilemap) at (x, y) and `depth`. Nothing without its tileset.
void Tilemap_Draw(const CullRect& cull, const RoomLayer* layer, const RoomLayerElement& tilemap, float x, float y,
                  float depth);
// One tile (draw_tile): the word ANDed with the global mask, `frame` wrapped into the frames per
// tile, in the current draw colour and alpha.
void Tile_DrawSingle(const CullRect& cull, const CBackground& tileset, uint32_t word, int32_t frame, float x, float y,
                     float depth);
