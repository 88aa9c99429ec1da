/*
 * Draws textured quads into the vertex batch, either from a whole texture page given by index or
 * from a page entry, which is a source rectangle on a page with its place in a larger frame. A
 * drawer first gets the page's record and gives up with false if there is none, then works out
 * corners, texture coordinates and colour words and writes the vertices at the current depth.
 * Entries are copied out of the data file before use, and parts of them are clipped to the cropped
 * rectangle first. The tiled drawers fill the grid themselves, unrotated. The last functions
 * answer texture queries from other drawing code through installed hooks.
 */
#include "runner/graphics/Draw_Textured.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "runner/gamedata/GameData_Header.h"
#include "runner/gamedata/GameData_Image.h"
#include "runner/graphics/state/Device_StateManager.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/Draw_Depth.h"
#include "runner/graphics/Draw_EntryQuad.h"
#include "runner/graphics/state/Draw_State.h"
#include "runner/graphics/textures/Draw_TextureSeam.h"
#include "runner/graphics/textures/Texture_LoadManager.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/graphics/vertices/Vertex_Builder.h"

namespace {

using namespace draw_quad_detail;

// Handed to Place by the two four-colour drawers instead of ROTATION_THRESHOLD, so a change here
// leaves the other drawers alone.
constexpr float GENERAL_ROTATION_THRESHOLD = 0.0001f;
// Compared with the magnitude of the scale, so mirrored (negative) scales pass.
constexpr float TILE_SCALE_MIN = 0.0001f;
// A tiled entry covering the view with more tiles than this (a near-zero tile size) would stall
// the frame for minutes; it draws nothing instead.
constexpr int64_t MAX_TILES = int64_t{1} << 22;

// Null until a query is set; the camera then counts as not turned.
ActiveCameraTurnedQuery g_cameraTurned = nullptr;

// Entries sit unaligned in the data file; the in-memory record has the file's layout.
static_assert(sizeof(TexturePageEntry) == TEXTURE_PAGE_ENTRY_SIZE);
// ReadEntry copies the bytes without swapping, so the fields are right only on a little-endian
// machine.
static_assert(std::endian::native == std::endian::little);
// Copies by memcpy because reading fields through a misaligned pointer is undefined. The result is
// the caller's own, so adjusting it, as AtLeastOnePixel does, leaves the data file's entry
// unchanged.
inline TexturePageEntry ReadEntry(const TexturePageEntry* entry) {
    TexturePageEntry e;
    std::memcpy(&e, entry, sizeof e);
    return e;
}

// A drawn target of 0 pixels is drawn 1 pixel across instead.
inline void AtLeastOnePixel(TexturePageEntry& e) {
    if (e.targetWidth == 0) e.targetWidth = 1;
    if (e.targetHeight == 0) e.targetHeight = 1;
}

// The whole-page drawers draw only a page that is ready.
inline TextureRecord* ReadyPage(int32_t page) {
    // Null covers three cases: the request says the page is not ready, there is no record, or the
    // record has no device texture. Callers can therefore use r->texture unchecked.
    if (!TextureLoadManager::RequestTexture(page, false, false, false, true)) return nullptr;
    TextureRecord* r = Texture_GetRecord(page);
    return r != nullptr && r->texture != nullptr ? r : nullptr;
}

// trunc(alpha x 255) kept to a byte.
inline uint32_t AlphaTruncated(float alpha) {
    // 0.5 gives 127.5 and so 127. The range is tested before the cast because converting a
    // negative, NaN or oversized float to an unsigned integer is undefined.
    const float a = alpha * 255.0f;
    if (!(a >= 0)) return 0;  // NaN included
    return a >= 256.0f ? 255u : std::min(uint32_t(a), 255u);
}
// round-to-nearest(clamp(alpha x 255, 0, 255))
inline uint32_t AlphaRounded(float alpha) {
    // 0.5 gives 127.5 and so 128, one more than AlphaTruncated makes of it. The two are not
    // interchangeable: swapping them shifts the alpha of half-transparent drawing by a step. NaN
    // fails the first test and gives 0.
    const float a = alpha * 255.0f;
    if (!(a > 0)) return 0;
    return a >= 255.0f ? 255u : uint32_t(std::lround(a));
}
// Whatever the colour has in its top byte is dropped: alpha 0x80 with 0xFF112233 gives 0x80112233.
inline uint32_t Word(uint32_t alphaByte, uint32_t colour) { return alphaByte << 24 | (colour & 0xFFFFFFu); }

// The part of an entry (frame coordinates) clipped to its cropped rectangle: where the part starts
// inside that rectangle, and the drawing point moved by what was cut off the left and top.
struct ClippedPart {
    // The start and size are in unscaled frame pixels, while x and y are in drawing coordinates
    // with scale and rotation already applied. The size can be zero or negative when the part
    // misses the cropped rectangle.
    float startX, startY, width, height, x, y;
};
// Clips the left and top only; the callers limit the right and bottom against the target size.
ClippedPart ClipPart(const TexturePageEntry& e, float left, float top, float width, float height, float x, float y,
                     float xScale, float yScale, float angle) {
    ClippedPart p{0, 0, width, height, x, y};
    const float s = angle != 0 ? std::sin(angle) : 0.0f, c = angle != 0 ? std::cos(angle) : 1.0f;
    // With targetX 4, a part from left 0 and 10 wide has d = 4: the width falls to 6 and the
    // unrotated point moves right by 4 times xScale. From left 6, d = -2: nothing is cut, and the
    // part starts 2 pixels into the cropped rectangle.
    const float d = float(e.targetX) - left;
    if (d > 0) {
        p.width -= d;
        p.x += d * c * xScale;
        p.y -= d * s * yScale;
    } else {
        p.startX = left - float(e.targetX);
    }
    // The same for the top edge. Under rotation the cut rows shift the point along both axes, so x
    // changes here as well.
    const float down = float(e.targetY) - top;
    if (down > 0) {
        p.height -= down;
        p.x += down * s * xScale;
        p.y += down * c * yScale;
    } else {
        p.startY = top - float(e.targetY);
    }
    return p;
}

}  // namespace

// Corners and colours run top-left, top-right, bottom-right, bottom-left, the order of the corners
// that TPageItem_DrawGeneral passes on from Place.
void TPageItem_EmitQuad(DeviceTexture* texture, const float x[4], const float y[4], float uLeft, float vTop,
                        float uRight, float vBottom, const uint32_t colours[4]) {
    const Corners q{{x[0], x[1], x[2], x[3]}, {y[0], y[1], y[2], y[3]}};
    Emit(texture, q, uLeft, vTop, uRight, vBottom, colours);
}

// ---- whole pages ----

bool Texture_DrawSimple(int32_t page, float x, float y) {
    TextureRecord* r = ReadyPage(page);
    if (r == nullptr) return false;
    const Corners q = Place(x, y, 0, 0, float(r->width), float(r->height), 0, ROTATION_THRESHOLD);
    // The far coordinates come from the page's width and texel size, not a fixed 1: a width of 100
    // with texels of 1/128 ends at 0.78125.
    Emit(r->texture, q, 0, 0, float(r->width) * r->texelWidth, float(r->height) * r->texelHeight,
         Draw_QuadCornerColours(0xFFFFFFu, Draw_GetAlpha()));
    return true;
}

bool Texture_DrawExt(int32_t page, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                     float angle, uint32_t colour, float alpha) {
    TextureRecord* r = ReadyPage(page);
    if (r == nullptr) return false;
    // A record without a size would give a quad with no area. It becomes 8 x 8 with texels of 1/8,
    // so the coordinates run from 0 to 1. The record itself is changed, so later users of the page
    // see this size too.
    if (r->width == 0 || r->height == 0) {
        r->width = r->height = r->deviceWidth = r->deviceHeight = 8;
        r->texelWidth = r->texelHeight = 0.125f;
    }
    // The box is laid out relative to the drawing point so that the origin lands on (x, y): origin
    // 16, scale 2 and width 32 give edges at -32 and 32.
    const float left = -xOrigin * xScale, top = -yOrigin * yScale;
    const Corners q = Place(x, y, left, top, left + float(r->width) * xScale, top + float(r->height) * yScale, angle,
                            ROTATION_THRESHOLD);
    Emit(r->texture, q, 0, 0, float(r->width) * r->texelWidth, float(r->height) * r->texelHeight,
         Word(AlphaTruncated(alpha), colour));
    return true;
}

// The part is in page pixels and is not clipped to the page, so a part reaching past the edge
// gives coordinates past it. With texels of 1/128, left 32 and width 32 give 0.25 to 0.5.
bool Texture_DrawPartExt(int32_t page, float left, float top, float width, float height, float x, float y,
                         float xScale, float yScale, float angle, uint32_t colour, float alpha) {
    TextureRecord* r = ReadyPage(page);
    if (r == nullptr) return false;
    const Corners q = Place(x, y, 0, 0, width * xScale, height * yScale, angle, ROTATION_THRESHOLD);
    Emit(r->texture, q, left * r->texelWidth, top * r->texelHeight, (left + width) * r->texelWidth,
         (top + height) * r->texelHeight, Word(AlphaTruncated(alpha), colour));
    return true;
}

bool Texture_DrawGeneral(int32_t page, float left, float top, float width, float height, float x, float y,
                         float xScale, float yScale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                         float alpha) {
    TextureRecord* r = ReadyPage(page);
    if (r == nullptr) return false;
    // One alpha serves all four corners and is truncated here, whereas TPageItem_DrawGeneral
    // rounds it.
    const uint32_t a = AlphaTruncated(alpha);
    const uint32_t colours[4] = {Word(a, c1), Word(a, c2), Word(a, c3), Word(a, c4)};
    const Corners q = Place(x, y, 0, 0, width * xScale, height * yScale, angle, GENERAL_ROTATION_THRESHOLD);
    Emit(r->texture, q, left * r->texelWidth, top * r->texelHeight, (left + width) * r->texelWidth,
         (top + height) * r->texelHeight, colours);
    return true;
}

bool Texture_DrawTiled(int32_t page, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                       bool tileAcross, bool tileDown, float areaLeft, float areaTop, float areaWidth,
                       float areaHeight, uint32_t colour, float alpha) {
    TextureRecord* r = ReadyPage(page);
    if (r == nullptr) return false;
    const double width = r->width, height = r->height;
    // The grid step is cut to whole pixels but the quads keep their full size: width 10 at scale
    // 1.25 steps by 12 and draws 12.5, so neighbours overlap by half a pixel.
    const double w = std::trunc(width * xScale), h = std::trunc(height * yScale);
    // Rejects zero, negative and NaN steps, which could not advance the grid, and infinite values,
    // which would turn the fmod and count arithmetic into NaN.
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h) || !std::isfinite(x) || !std::isfinite(y))
        return false;
    // First tile at or before the area's start, on the grid through the rounded position.
    auto start = [](double p, double step, bool tiled, double areaStart) {
        double s = std::round(p);
        if (!tiled) return s;
        // fmod keeps the sign of s, so only a positive remainder needs moving back. The result
        // lies above -step and at most at 0: position 25 with step 10 gives 5, then -5.
        s = std::fmod(s, step);
        if (s > 0) s -= step;
        // Jumps close to the area in one go instead of stepping tile by tile from 0. From -5 with
        // step 10 and an area starting at 37, ceil(4.2) - 1 = 4 steps lead to 35. The loop after
        // it picks up a step lost to rounding.
        if (areaStart > s + step) s += std::max(0.0, std::ceil((areaStart - s) / step) - 1) * step;
        while (areaStart > s + step) s += step;
        return s;
    };
    // Tiles until the area's end (one when not tiled).
    auto count = [](double first, double step, bool tiled, double areaEnd) {
        if (!tiled) return 1.0;
        // A partly covered last tile counts whole: from 35 to 100 with step 10 is 6.5, so 7 tiles.
        // An area ending at or before the first tile gives none, and the drawer still returns
        // true.
        return areaEnd > first ? std::ceil((areaEnd - first) / step) : 0.0;
    };
    const double firstX = start(x, w, tileAcross, areaLeft), firstY = start(y, h, tileDown, areaTop);
    const double columns = count(firstX, w, tileAcross, double(areaLeft) + areaWidth);
    const double rows = count(firstY, h, tileDown, double(areaTop) + areaHeight);
    // Written as a negated test so that NaN is refused too. It must come before the casts to
    // int64_t, which are undefined for values out of range.
    if (!(columns * rows <= double(MAX_TILES))) return false;
    const uint32_t word = Word(AlphaRounded(alpha), colour);
    const float z = Draw_GetCurrentDepth();
    const float uR = float(width) * r->texelWidth, vB = float(height) * r->texelHeight;
    // The origin is taken off after the grid is fixed, so it shifts the tiles without changing
    // which ones are chosen.
    const double ox = double(xScale) * xOrigin, oy = double(yScale) * yOrigin;
    for (int64_t column = 0; column < int64_t(columns); ++column) {
        // Positions come from the index, not a running sum, so rounding errors do not build up
        // across a wide area.
        const double sx = firstX + double(column) * w;
        for (int64_t row = 0; row < int64_t(rows); ++row) {
            const double sy = firstY + double(row) * h;
            const float x0 = float(sx - ox), x1 = float(sx + width * xScale - ox);
            const float y0 = float(sy - oy), y1 = float(sy + height * yScale - oy);
            auto* v = static_cast<Vertex24*>(VertexBuilder_AllocVerts(PRIM_TRIANGLEFAN, r->texture, 24, 4));
            v[0] = {0, 0, word, x0, y0, z};
            v[1] = {uR, 0, word, x1, y0, z};
            v[2] = {uR, vB, word, x1, y1, z};
            v[3] = {0, vB, word, x0, y1, z};
        }
    }
    return true;
}

// ---- page entries ----

bool TPageItem_DrawSimple(const TexturePageEntry* entry, float x, float y) {
    return TPageItem_DrawExt(entry, 0, 0, x, y, 1, 1, 0, 0xFFFFFFu, Draw_GetAlpha());
}

// Every sprite drawn goes through here (the sprite drawers inline it).
bool TPageItem_DrawExt(const TexturePageEntry* entry, float xOrigin, float yOrigin, float x, float y, float xScale,
                       float yScale, float angle, uint32_t colour, float alpha) {
    return TPageItem_DrawExtInline(entry, xOrigin, yOrigin, x, y, xScale, yScale, angle, colour, alpha);
}

// Returns false only for a null entry or a page without a record; a part clipped away entirely
// counts as drawn and returns true.
bool TPageItem_DrawPartExt(const TexturePageEntry* entry, float left, float top, float width, float height, float x,
                           float y, float xScale, float yScale, float angle, uint32_t colour, float alpha) {
    if (entry == nullptr) return false;
    TexturePageEntry e = ReadEntry(entry);
    AtLeastOnePixel(e);  // the source ratios divide by the target size
    TextureRecord* r = AcquireForEntry(e.page);
    if (r == nullptr) return false;
    ClippedPart p = ClipPart(e, left, top, width, height, x, y, xScale, yScale, angle);
    // Limits the part to what is left after its start: target width 20, start 2 and width 30 leave
    // 18.
    if (p.startX + p.width > float(e.targetWidth)) p.width = float(e.targetWidth) - p.startX;
    if (p.startY + p.height > float(e.targetHeight)) p.height = float(e.targetHeight) - p.startY;
    if (!(p.width > 0) || !(p.height > 0)) return true;
    // Source pixels per target pixel, for entries stored at another size than they are drawn. A
    // source of 50 for a target of 100 gives 0.5, so a start of 20 lies 10 pixels into the source.
    const float rx = float(e.sourceWidth) / float(e.targetWidth), ry = float(e.sourceHeight) / float(e.targetHeight);
    const float uL = (float(e.sourceX) + p.startX * rx) * r->texelWidth;
    const float vT = (float(e.sourceY) + p.startY * ry) * r->texelHeight;
    const float uR = uL + p.width * rx * r->texelWidth, vB = vT + p.height * ry * r->texelHeight;
    const Corners q = Place(p.x, p.y, 0, 0, p.width * xScale, p.height * yScale, angle, ROTATION_THRESHOLD);
    const uint32_t* c = Draw_QuadCornerColours(colour, alpha);
    // The other diagonal, a quad from the top-right round: the triangles top-right, bottom-right,
    // bottom-left, then bottom-left, top-left, top-right.
    const float z = Draw_GetCurrentDepth();
    Vertex24* v = AllocQuad(r->texture);
    // Corners and colours keep the same index, 0 being the top-left; only the order of writing
    // starts at 1. Changing that order changes the shared diagonal, and with it how unequal corner
    // colours blend.
    v[0] = Vertex24{uR, vT, c[1], q.x[1], q.y[1], z};
    v[1] = Vertex24{uR, vB, c[2], q.x[2], q.y[2], z};
    v[2] = Vertex24{uL, vB, c[3], q.x[3], q.y[3], z};
    v[3] = Vertex24{uL, vT, c[0], q.x[0], q.y[0], z};
    return true;
}

bool TPageItem_DrawGeneral(const TexturePageEntry* entry, float left, float top, float width, float height, float x,
                           float y, float xScale, float yScale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                           uint32_t c4, float alpha) {
    if (entry == nullptr) return false;
    const TexturePageEntry e = ReadEntry(entry);
    TextureRecord* r = AcquireForEntry(e.page);
    if (r == nullptr) return false;
    ClippedPart p = ClipPart(e, left, top, width, height, x, y, xScale, yScale, angle);
    p.width = std::min(float(e.targetWidth), p.width);
    p.height = std::min(float(e.targetHeight), p.height);
    // One frame pixel is one source pixel here; no source-to-target ratio is applied as in
    // TPageItem_DrawPartExt.
    const float uL = (float(e.sourceX) + p.startX) * r->texelWidth, vT = (float(e.sourceY) + p.startY) * r->texelHeight;
    const float uR = (float(e.sourceX) + p.startX + p.width) * r->texelWidth;
    const float vB = (float(e.sourceY) + p.startY + p.height) * r->texelHeight;
    const uint32_t a = AlphaRounded(alpha);
    uint32_t colours[4] = {Word(a, c1), Word(a, c2), Word(a, c3), Word(a, c4)};
    // Marks each corner in bits 0 and 16 of its word: neither bit, bit 0, bit 16, then both. White
    // at full alpha becomes 0xFFFEFFFE, 0xFFFEFFFF, 0xFFFFFFFE and 0xFFFFFFFF. The old bits are
    // cleared first so that the colour cannot disturb the mark; the last corner sets both and
    // needs no clearing.
    if (Draw_CornerIds()) {
        colours[0] &= 0xFFFEFFFEu;
        colours[1] = (colours[1] & 0xFFFEFFFEu) | 0x1u;
        colours[2] = (colours[2] & 0xFFFEFFFEu) | 0x10000u;
        colours[3] |= 0x10001u;
    }
    const Corners q = Place(p.x, p.y, 0, 0, p.width * xScale, p.height * yScale, angle, GENERAL_ROTATION_THRESHOLD);
    TPageItem_EmitQuad(r->texture, q.x, q.y, uL, vT, uR, vB, colours);
    return true;
}

// Stretches the whole source rectangle over four free corners, clockwise from the top-left. The
// entry's target offset and size play no part.
bool TPageItem_DrawQuad(const TexturePageEntry* entry, float x1, float y1, float x2, float y2, float x3, float y3,
                        float x4, float y4, uint32_t colour, float alpha) {
    if (entry == nullptr) return false;
    const TexturePageEntry e = ReadEntry(entry);
    TextureRecord* r = AcquireForEntry(e.page);
    if (r == nullptr) return false;
    const Corners q{{x1, x2, x3, x4}, {y1, y2, y3, y4}};
    Emit(r->texture, q, float(e.sourceX) * r->texelWidth, float(e.sourceY) * r->texelHeight,
         float(e.sourceX + e.sourceWidth) * r->texelWidth, float(e.sourceY + e.sourceHeight) * r->texelHeight,
         Draw_QuadCornerColours(colour, alpha));
    return true;
}

// The four area arguments are unnamed because they are ignored: the culling bounds of the view
// decide how far the tiles reach.
bool TPageItem_DrawTiled(const TexturePageEntry* entry, float xOrigin, float yOrigin, float x, float y, float xScale,
                         float yScale, bool tileAcross, bool tileDown, float, float, float, float, uint32_t colour,
                         float alpha) {
    if (entry == nullptr || !(std::fabs(xScale) >= TILE_SCALE_MIN) || !(std::fabs(yScale) >= TILE_SCALE_MIN))
        return false;
    const TexturePageEntry e = ReadEntry(entry);
    TextureRecord* r = AcquireForEntry(e.page);
    if (r == nullptr) return false;
    // With no direction to tile, or a turned camera in a game with layers, a single unrotated copy
    // is drawn instead of a grid. The result is true whatever TPageItem_DrawExt returns.
    if ((Game_UsesLayers() && Draw_ActiveCameraTurned()) || (!tileAcross && !tileDown)) {
        TPageItem_DrawExt(entry, xOrigin, yOrigin, x, y, xScale, yScale, 0, colour, alpha);
        return true;
    }
    const float ax = std::fabs(xScale), ay = std::fabs(yScale);
    // The step is the full frame size, not the cropped target, so transparent margins stay between
    // tiles. Unlike in Texture_DrawTiled it is not cut to whole pixels.
    const float tw = float(e.boundingWidth) * ax, th = float(e.boundingHeight) * ay;
    if (!(tw > 0) || !(th > 0)) return false;  // an empty tile would never advance
    // Must come before the bounds are read, or the grid would be fitted to the previous view.
    if (Graphics_ViewChanged()) Graphics_UpdateViewBounds();
    float bounds[4];
    Graphics_GetCullingBounds(bounds);
    const float left = bounds[0], top = bounds[1], right = bounds[2], bottom = bounds[3];
    float spanX = tw, startX = x, spanY = th, startY = y;
    if (tileAcross) {
        // Two spare tiles make up for a start left of the view. A view 100 wide from 0 with tiles
        // of 32 gives 131 / 32 + 2, about 6.09, so 6 columns. With x = 10 the start is 10 - 32 =
        // -22, and the tiles reach 170.
        spanX = ((right - left + (tw - 1)) / tw + 2) * tw;
        // fmod takes the sign of x - left, so it can be as low as almost -tw. Taking off another
        // tile puts the start left of the view in either case, by less than two tiles.
        startX = std::fmod(x - left, tw) + left - tw;
    }
    if (tileDown) {
        spanY = ((bottom - top + (th - 1)) / th + 2) * th;
        startY = std::fmod(y - top, th) + top - th;
    }
    // A direction that is not tiled has a span of one tile and so counts 1. The limit is checked
    // before the casts, which also keeps infinite counts out of them.
    const double columnsF = std::trunc(double(spanX) / tw), rowsF = std::trunc(double(spanY) / th);
    if (!(columnsF > 0) || !(rowsF > 0) || columnsF * rowsF > double(MAX_TILES)) return false;
    const int64_t columns = int64_t(columnsF), rows = int64_t(rowsF);

    const float uL = float(e.sourceX) * r->texelWidth, vT = float(e.sourceY) * r->texelHeight;
    const float uR = float(e.sourceX + e.sourceWidth) * r->texelWidth;
    const float vB = float(e.sourceY + e.sourceHeight) * r->texelHeight;
    const uint32_t* c = Draw_QuadCornerColours(colour, alpha);
    // Colours are taken in the order the vertices are written, from the bottom-left, so c[0] goes
    // to a different corner than in TPageItem_DrawPartExt.
    const uint32_t cBL = c[0], cTL = c[1], cTR = c[2], cBR = c[3];
    const float z = Draw_GetCurrentDepth();
    // The quad keeps the sign of the scale, so a negative one mirrors the picture, while step and
    // offset use its magnitude and the grid still runs right and down.
    const float quadW = float(e.targetWidth) * xScale, quadH = float(e.targetHeight) * yScale;
    const float offsetX = float(e.targetX) * ax, offsetY = float(e.targetY) * ay;

    // Quads from the bottom-left round: the triangles bottom-left, top-left, top-right, then
    // top-right, bottom-right, bottom-left.
    int64_t remaining = columns * rows;
    // The builder's limit must be at least 4 vertices; a batch of 0 quads would never reduce the
    // remaining count.
    const int64_t perBatch = VertexBuilder_GetMaxVerts() / 4;
    // Kept outside the batch loop so that a batch can end in mid-row. With 6 columns and batches
    // of 10, the second batch starts at column 4 of row 1.
    int64_t column = 0, row = 0;
    while (remaining > 0) {
        const int64_t batch = std::min<int64_t>(remaining, perBatch);
        auto* v = static_cast<Vertex24*>(VertexBuilder_AllocQuads(r->texture, 24, uint32_t(batch)));
        for (int64_t i = 0; i < batch; ++i, v += 4) {
            const float l = startX + offsetX + float(column) * tw, t = startY + offsetY + float(row) * th;
            const float rr = l + quadW, b = t + quadH;
            v[0] = Vertex24{uL, vB, cBL, l, b, z};
            v[1] = Vertex24{uL, vT, cTL, l, t, z};
            v[2] = Vertex24{uR, vT, cTR, rr, t, z};
            v[3] = Vertex24{uR, vB, cBR, rr, b, z};
            if (++column == columns) column = 0, ++row;
        }
        remaining -= batch;
    }
    return true;
}

// ---- seams ----

void Draw_SetActiveCameraTurnedQuery(ActiveCameraTurnedQuery query) { g_cameraTurned = query; }
bool Draw_ActiveCameraTurned() { return g_cameraTurned != nullptr && g_cameraTurned(); }

namespace {

bool HookRequestPage(int64_t value) {
    // The range is checked on the 64-bit value, before narrowing could turn a large one into a
    // valid index.
    if (value < 0 || value >= Texture_Count() || Texture_GetRecord(int32_t(value)) == nullptr) return false;
    // The result is ignored: true means that the value names a page, not that its texture has
    // loaded.
    Texture_Acquire(int32_t(value), false, true, true, true);
    return true;
}
DeviceTexture* HookPageTexture(int32_t page) {
    // Unlike HookPageSize this does not insist on a ready page, so it can return a texture whose
    // size that function refuses to report.
    const TextureRecord* r = Texture_Acquire(page, false, false, false, true);
    return r != nullptr ? r->texture : nullptr;
}
// Only a page that is ready has a size worth mapping onto; a stand-in's would mislead.
bool HookPageSize(int32_t page, float* width, float* height) {
    const TextureRecord* r = ReadyPage(page);
    // On failure width and height are left unwritten, so the caller must check the result before
    // using them.
    if (r == nullptr || r->placeholder || r->deviceWidth <= 0 || r->deviceHeight <= 0) return false;
    *width = float(r->deviceWidth);
    *height = float(r->deviceHeight);
    return true;
}
// A handle names an entry only when it points at a whole entry inside the data file's TPAG chunk.
const TexturePageEntry* HookEntryFromHandle(intptr_t handle) {
    const DataImage& image = GameData_Image();
    const CodeLinkState& link = Game_CodeLink();
    if (image.base == nullptr || link.texturePageItems == 0) return nullptr;
    // Addresses are compared as integers because the handle may be any number, and ordering
    // unrelated pointers has no defined result.
    const uintptr_t first = reinterpret_cast<uintptr_t>(image.base) + link.texturePageItems;
    const uintptr_t end = first + link.texturePageItemsLength;
    const uintptr_t at = uintptr_t(handle);
    // Testing at > end first keeps the unsigned end - at from wrapping to a huge value. A handle
    // exactly at the end has 0 bytes left and is refused.
    if (at < first || at > end || end - at < TEXTURE_PAGE_ENTRY_SIZE) return nullptr;
    return reinterpret_cast<const TexturePageEntry*>(at);
}

}  // namespace

// Connects the page lookups above to the texture seam. HookEntryFromHandle reads the data image
// and its link state on each call, so it follows whatever is loaded at that time.
void Draw_InstallTexturePageHooks() {
    DrawTextureHooks hooks;
    hooks.requestPage = HookRequestPage;
    hooks.pageTexture = HookPageTexture;
    hooks.pageSize = HookPageSize;
    hooks.entryFromHandle = HookEntryFromHandle;
    Draw_SetTextureHooks(hooks);
}
