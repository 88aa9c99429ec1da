/*
 * Draws tilemaps and single tiles from a tileset, advances tile animation and finds the cell under
 * a pixel. A cell's word carries a tile index with mirror, flip and rotate bits; it is masked, and
 * the index and frame are looked up in the tileset's table to get the image tile. ChooseTilePath
 * picks between DrawFast, which writes triangles for the visible cells, and DrawPerTile, which
 * sends the cells to the tileset's general drawer. Drawable must pass before either, since the
 * later steps divide by tile size and column count.
 */
#include "runner/rooms/layers/Tilemap_Main.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runner/graphics/state/Draw_State.h"
#include "runner/graphics/Draw_Textured.h"
#include "runner/graphics/textures/Texture_LoadManager.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/graphics/Draw_Depth.h"
#include "runner/rooms/layers/Background_Main.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/values/RValue_Convert.h"

namespace {

// Combined by AND with the words of every tile drawn here, on top of a tilemap's own mask.
// Clearing a transform bit turns that transform off for all tiles; clearing index bits changes
// which tile is shown.
uint32_t g_globalMask = TILE_MASK_ALL;

// How a tileset's image tiles map onto its texture on the fast path: texture units per image
// pixel and the offset of the image's top-left corner.
struct TileMapping {
    // Set only when the path is Fast; the other paths leave the mapping at its defaults.
    DeviceTexture* texture = nullptr;
    float unitX = 0, unitY = 0;
    float offsetU = 0, offsetV = 0;
};

enum class TilePath { Nothing, Fast, PerTile };

// The path a tileset draws by and, for the fast path, its mapping. A page entry whose image is
// cropped cannot be addressed as one rectangle, so it draws tile by tile.
TilePath ChooseTilePath(const CBackground& tileset, TileMapping* m) {
    if (tileset.texture >= 0) {
        // A page of its own: its whole texture is the image.
        if (tileset.texture >= Texture_Count()) return TilePath::Nothing;
        // One image pixel is one texel here, and the offset stays 0 because the image starts at
        // the page's corner.
        TextureRecord* page = Texture_GetRecord(tileset.texture);
        if (page == nullptr || page->texture == nullptr) return TilePath::Nothing;
        m->texture = page->texture;
        m->unitX = page->texelWidth, m->unitY = page->texelHeight;
        return TilePath::Fast;
    }
    if (!tileset.hasEntry) return TilePath::Nothing;
    const TexturePageEntry& e = tileset.entry;
    // The page is requested and then acquired on every draw, so a page without a texture makes
    // this draw nothing now and is tried again at the next call.
    TextureLoadManager::RequestTexture(e.page, false, false, false, true);
    TextureRecord* page = Texture_Acquire(e.page, false, false, false, true);
    if (page == nullptr || page->texture == nullptr) return TilePath::Nothing;
    const bool uncropped = e.targetX == 0 && e.targetY == 0 && e.targetWidth == e.boundingWidth &&
                           e.targetHeight == e.boundingHeight;
    // The size test also keeps the two divisions below from dividing by zero.
    if (!uncropped || e.boundingWidth <= 0 || e.boundingHeight <= 0) return TilePath::PerTile;
    // Accounts for an image stored on the page at another size than its own: 512 pixels kept in
    // 256 texels give a scale of 0.5, so one image pixel moves half a texel.
    const float scaleX = float(e.sourceWidth) / float(e.boundingWidth);
    const float scaleY = float(e.sourceHeight) / float(e.boundingHeight);
    m->texture = page->texture;
    m->unitX = page->texelWidth * scaleX, m->unitY = page->texelHeight * scaleY;
    // The border is added per tile below, so the offset is the entry's corner alone.
    m->offsetU = float(e.sourceX) * page->texelWidth;
    m->offsetV = float(e.sourceY) * page->texelHeight;
    return TilePath::Fast;
}

// The image tile a word shows at a frame; 0 draws nothing. The index is already masked.
inline uint32_t ImageTileOf(const CBackground& t, uint32_t index, int32_t frame) {
    // Index 0 is the empty tile. An index or frame outside the table gives 0 as well, so a bad
    // word draws nothing instead of reading past the table.
    if (index == 0 || index >= uint32_t(t.tileCount) || frame < 0 || frame >= t.frames) return 0;
    uint32_t k;
    // The table holds the frames of each tile side by side: with 4 frames, tile 3 at frame 2 is
    // entry 14, at byte 56. The 64-bit product cannot overflow, and memcpy reads the bytes without
    // needing alignment.
    std::memcpy(&k, t.tileIds + 4 * (uint64_t(index) * uint64_t(t.frames) + uint64_t(frame)), 4);
    return k;
}

// Writes one cell's two triangles: (top-left, top-right, bottom-left), (bottom-left, top-right,
// bottom-right), the texture rectangle mirrored, flipped, then turned as the word says.
inline void WriteCell(Vertex24* v, const CBackground& t, const TileMapping& m, uint32_t image, uint32_t word, float x0,
                      float y0, float depth, uint32_t colour) {
    const uint32_t columns = uint32_t(t.columns);
    // Each tile on the image has its border on both sides. With 8 columns, 16-pixel tiles and a
    // border of 2, image tile 10 is column 2, row 1, so left = 2 x 20 + 2 = 42 and top = 1 x 20 +
    // 2 = 22.
    const float left = float((image % columns) * uint32_t(t.tileWidth + 2 * t.borderX) + uint32_t(t.borderX));
    const float top = float((image / columns) * uint32_t(t.tileHeight + 2 * t.borderY) + uint32_t(t.borderY));
    float uL = m.offsetU + left * m.unitX, uR = uL + float(t.tileWidth) * m.unitX;
    float vT = m.offsetV + top * m.unitY, vB = vT + float(t.tileHeight) * m.unitY;
    // Mirror and flip swap the edges before the corners are assigned, so a rotation turns the
    // already mirrored tile; the reverse order would give another picture.
    if ((word & TILE_MIRROR) != 0) std::swap(uL, uR);
    if ((word & TILE_FLIP) != 0) std::swap(vT, vB);
    // Corner texture coordinates: top-left, top-right, bottom-left, bottom-right.
    float cu[4], cv[4];
    if ((word & TILE_ROTATE) != 0) {
        // A quarter turn clockwise: the image's bottom-left corner goes to the cell's top-left and
        // its top-left to the cell's top-right. The cell's own rectangle does not change.
        cu[0] = uL, cv[0] = vB, cu[1] = uL, cv[1] = vT, cu[2] = uR, cv[2] = vB, cu[3] = uR, cv[3] = vT;
    } else {
        cu[0] = uL, cv[0] = vT, cu[1] = uR, cv[1] = vT, cu[2] = uL, cv[2] = vB, cu[3] = uR, cv[3] = vB;
    }
    const float x1 = x0 + float(t.tileWidth), y1 = y0 + float(t.tileHeight);
    const float cx[4] = {x0, x1, x0, x1}, cy[4] = {y0, y0, y1, y1};
    // Corners 1 and 2 are used by both triangles, which share the diagonal from top-right to
    // bottom-left.
    static constexpr int ORDER[6] = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < 6; ++i) {
        const int c = ORDER[i];
        v[i] = Vertex24{cu[c], cv[c], colour, cx[c], cy[c], depth};
    }
}

// A cell range clamped into 0..count without converting a float that no int can hold.
int32_t ClampCell(double value, int32_t count) {
    if (!(value > 0)) return 0;  // NaN too
    if (value >= double(count)) return count;
    return int32_t(value);
}

// Half-open ranges: the end column and end row are not drawn, and a range with first equal to end
// is empty.
struct CellRange {
    int32_t firstColumn, endColumn, firstRow, endRow;
};

// Turns the cull rectangle into cells relative to the map's position, in doubles so that large
// coordinates keep their precision. The clamp keeps every result inside the map, even when the
// view misses it.
CellRange VisibleCells(const CullRect& cull, const CBackground& t, int32_t width, int32_t height, float x, float y) {
    const double tw = t.tileWidth, th = t.tileHeight;
    const double ox = std::trunc(double(x)), oy = std::trunc(double(y));
    CellRange r;
    r.firstColumn = ClampCell(std::trunc((double(cull.left) - ox) / tw), width);
    // One tile is added before truncating so that a partly visible last column is included: with
    // 16-pixel tiles at x 0 and a right edge of 100, 116 / 16 = 7.25 ends the range at 7, and
    // column 6 covers 96 to 112.
    r.endColumn = ClampCell(std::trunc((double(cull.right) - ox + tw) / tw), width);
    r.firstRow = ClampCell(std::trunc((double(cull.top) - oy) / th), height);
    r.endRow = ClampCell(std::trunc((double(cull.bottom) - oy + th) / th), height);
    return r;
}

// The fast path over the visible range: quads reserved in runs of at most what one batch holds
// and what is left to visit, the unused rest of the last run given back.
void DrawFast(const CullRect& cull, const CBackground& t, const TileMapping& m, const uint32_t* cells, int32_t width,
              int32_t height, uint32_t mask, int32_t frame, float x, float y, float depth, uint32_t colour) {
    const CellRange r = VisibleCells(cull, t, width, height, x, y);
    if (r.firstColumn >= r.endColumn || r.firstRow >= r.endRow) return;
    const uint32_t runLimit = VertexBuilder_GetMaxVerts() / 6;
    // Counts the cells still to visit, the current one included. The loop lowers it for empty
    // cells too, as it sits in the loop's step and `continue` still passes through there.
    uint64_t left = uint64_t(r.endColumn - r.firstColumn) * uint64_t(r.endRow - r.firstRow);
    Vertex24* v = nullptr;
    uint32_t room = 0;
    for (int32_t row = r.firstRow; row < r.endRow; ++row) {
        const uint32_t* line = cells + size_t(row) * size_t(width);
        const float y0 = y + float(row) * float(t.tileHeight);
        for (int32_t column = r.firstColumn; column < r.endColumn; ++column, --left) {
            const uint32_t word = line[column] & mask;
            const uint32_t image = ImageTileOf(t, word & TILE_INDEX_MASK, frame);
            if (image == 0) continue;
            // Reserved only when a tile is really to be drawn, so a range of empty cells allocates
            // nothing. With a run limit of 1000 and 2500 filled cells the runs are 1000, 1000 and
            // 500.
            if (room == 0) {
                room = uint32_t(std::min<uint64_t>(runLimit, left));
                v = static_cast<Vertex24*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, m.texture, 24, room * 6));
            }
            WriteCell(v, t, m, image, word, x + float(column) * float(t.tileWidth), y0, depth, colour);
            v += 6;
            --room;
        }
    }
    // Empty cells met after the last reservation leave quads unwritten; without giving them back,
    // the batch would draw whatever their memory holds. Earlier runs are full, because a new one
    // starts only when room is 0.
    if (room > 0) VertexBuilder_UnallocVerts(room * 6);
}

// The per-tile path: every cell through the background drawer, turned and mirrored by scales.
void DrawPerTile(const CBackground& t, const uint32_t* cells, int32_t width, int32_t height, uint32_t mask,
                 int32_t frame, float x, float y, uint32_t colour, float alpha) {
    const float tw = float(t.tileWidth), th = float(t.tileHeight);
    for (int32_t row = 0; row < height; ++row) {
        for (int32_t column = 0; column < width; ++column) {
            const uint32_t word = cells[size_t(row) * size_t(width) + size_t(column)] & mask;
            const uint32_t image = ImageTileOf(t, word & TILE_INDEX_MASK, frame);
            if (image == 0) continue;
            int32_t left = 0, top = 0;
            t.ImageTileOrigin(image, &left, &top);
            const bool mirror = (word & TILE_MIRROR) != 0, flip = (word & TILE_FLIP) != 0;
            const bool rotate = (word & TILE_ROTATE) != 0;
            float ox, oy;
            // Negative scales and the turn swing the tile out of its cell about its top-left
            // corner, and the offset brings it back. Turned by -90 it lies left of that point, so
            // ox = th; a flip puts it on the right again, and a mirror lifts it by tw, which oy
            // makes up for.
            if (rotate) {
                ox = flip ? 0 : th;
                oy = mirror ? tw : 0;
            } else {
                ox = mirror ? tw : 0;
                oy = flip ? th : 0;
            }
            t.DrawGeneral(float(left), float(top), tw, th, x + float(column) * tw + ox, y + float(row) * th + oy,
                          mirror ? -1.0f : 1.0f, flip ? -1.0f : 1.0f, rotate ? -90.0f : 0.0f, colour, colour, colour,
                          colour, alpha);
        }
    }
}

// The test to make before either path: tile sizes and columns are divisors, and the lookup reads
// tileIds without a null check.
bool Drawable(const CBackground& t) {
    return t.tileWidth > 0 && t.tileHeight > 0 && t.columns > 0 && t.frames > 0 && t.tileIds != nullptr;
}

}  // namespace

uint32_t Tilemap_GlobalMask() { return g_globalMask; }
void Tilemap_SetGlobalMask(uint32_t mask) { g_globalMask = mask; }

// Finds the cell under a pixel from the tilemap's position plus its layer's offset, if it has a
// layer. Outside the map the cell is returned as constructed.
TilemapCell Tilemap_CellAtPixel(const RoomLayerElement& tilemap, const CBackground& tileset, float px, float py) {
    TilemapCell cell;
    const float tw = float(tileset.tileWidth), th = float(tileset.tileHeight);
    float originX = tilemap.x, originY = tilemap.y;
    if (tilemap.layer != nullptr) originX += tilemap.layer->x, originY += tilemap.layer->y;
    const float dx = px - originX, dy = py - originY;
    // Written so that NaN and a tileset without size land outside.
    if (!(dx >= 0 && dy >= 0 && dx < float(tilemap.cellsWide) * tw && dy < float(tilemap.cellsHigh) * th)) return cell;
    cell.inside = true;
    // With 16-pixel tiles and the map at x 32, pixel 70 gives dx = 38 and 38 / 16 = 2.375, so
    // column 2.
    cell.column = int32_t(std::floor((1.0f / tw) * dx));
    cell.row = int32_t(std::floor((1.0f / th) * dy));
    return cell;
}

// Advances the animation of every tilemap in the room by one step. The negated comparison also
// turns away a NaN game speed.
void Tilemap_Animate(CRoom* room, double gameSpeed) {
    if (room == nullptr || !(gameSpeed > 0)) return;
    for (RoomLayer* layer = room->firstLayer; layer != nullptr; layer = layer->next) {
        // A layer that holds nothing but instances has no tilemap, so its list need not be walked.
        if (layer->instanceElementCount == layer->elementCount) continue;
        for (RoomLayerElement* e = layer->first; e != nullptr; e = e->next) {
            if (e->kind != LAYER_ELEMENT_TILEMAP) continue;
            const CBackground* t = Background_Get(e->tilesetIndex);
            if (t == nullptr || t->frameTime <= 0 || t->frames <= 0) continue;
            // The frame time is in microseconds: 100000 means 10 frames a second, which at game
            // speed 60 adds about 0.167 each step. The fraction is kept in the element, and the
            // modulo starts the animation over at the frame count.
            const float frame = float(double(e->animationFrame) + 1000000.0 / double(t->frameTime) / gameSpeed);
            e->animationFrame = std::fmod(frame, float(t->frames));
        }
    }
}

// The x, y and depth arguments count only without a layer; with one they are replaced by the
// tilemap's position plus the layer's offset and by the current drawing depth.
void Tilemap_Draw(const CullRect& cull, const RoomLayer* layer, const RoomLayerElement& tilemap, float x, float y,
                  float depth) {
    const CBackground* t = Background_Get(tilemap.tilesetIndex);
    if (t == nullptr || !Drawable(*t) || tilemap.cells == nullptr || tilemap.cellsWide <= 0 || tilemap.cellsHigh <= 0)
        return;
    TileMapping m;
    const TilePath path = ChooseTilePath(*t, &m);
    if (path == TilePath::Nothing) return;
    if (layer != nullptr) {
        x = tilemap.x + layer->x;
        y = tilemap.y + layer->y;
        depth = Draw_GetCurrentDepth();
    }
    // A bit must be set in both masks to survive, so either one can hide a transform or part of
    // the index.
    const uint32_t mask = tilemap.tileMask & g_globalMask;
    const int32_t frame = Real_TruncateToInt32(tilemap.animationFrame);
    if (path == TilePath::Fast)
        DrawFast(cull, *t, m, tilemap.cells, tilemap.cellsWide, tilemap.cellsHigh, mask, frame, x, y, depth,
                 0xFFFFFFFFu);
    else
        DrawPerTile(*t, tilemap.cells, tilemap.cellsWide, tilemap.cellsHigh, mask, frame, x, y, 0xFFFFFF, 1.0f);
}

// Draws one tile word as a 1 x 1 map at the given position, through the same two paths as a whole
// tilemap. Only the global mask applies, and the tile takes the current drawing colour.
void Tile_DrawSingle(const CullRect& cull, const CBackground& tileset, uint32_t word, int32_t frame, float x, float y,
                     float depth) {
    if (!Drawable(tileset)) return;
    TileMapping m;
    const TilePath path = ChooseTilePath(tileset, &m);
    if (path == TilePath::Nothing) return;
    // Unlike a tilemap's frame, this one comes from the caller and may have any value. The
    // remainder keeps its sign in C++, so with 4 frames 5 becomes 1, and -1 stays -1 until the
    // next line makes it 3.
    frame %= tileset.frames;
    if (frame < 0) frame += tileset.frames;
    // A local copy gives the drawers an address to read as their cell array.
    const uint32_t cell = word;
    if (path == TilePath::Fast)
        DrawFast(cull, tileset, m, &cell, 1, 1, g_globalMask, frame, x, y, depth, Draw_GetColour());
    else
        DrawPerTile(tileset, &cell, 1, 1, g_globalMask, frame, x, y, Draw_GetColour() & 0xFFFFFF, Draw_GetAlpha());
}
