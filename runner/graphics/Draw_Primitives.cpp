/*
 * Turns points, lines, rectangles, round shapes, arrows, buttons and health bars into vertices
 * written straight into the shared vertex builder. The plain variants mostly fetch the current
 * colour and hand over to a coloured variant that does the geometry; these shapes use the white
 * texture and take their z from the current depth. Hand-built primitives take another path: a
 * begin call fixes the kind and texture, vertex calls append to one global buffer, and the end
 * call copies it out in one go. Textured primitives depend on the hooks being installed before the
 * begin.
 */
#include "runner/graphics/Draw_Primitives.h"

#include <algorithm>
#include <cmath>

#include "runner/graphics/Colour.h"
#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/Draw_Depth.h"
#include "runner/graphics/state/Draw_State.h"
#include "runner/graphics/textures/Draw_TextureSeam.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/runtime/errors/Error.h"

namespace {

// Added to vertex positions so that integer coordinates land inside their pixels.
constexpr float OFFSET = 1.0f;

// The way to texture pages and entries. Each hook is tested for null before it is called, so
// drawing without textures works with none installed.
DrawTextureHooks g_hooks;

// The 16 is the vertex stride and must match Vertex16: position, then colour, with no texture
// coordinates. The caller has to fill every vertex it asked for.
Vertex16* Alloc16(int32_t kind, uint32_t count) {
    return static_cast<Vertex16*>(VertexBuilder_AllocVerts(kind, Display_WhiteTexture(), 16, count));
}
// The same for the 24-byte layout, whose order differs: texture coordinates, colour, then
// position. V24 fills it with zero coordinates for shapes that have no texture.
Vertex24* Alloc24(int32_t kind, uint32_t count) {
    return static_cast<Vertex24*>(VertexBuilder_AllocVerts(kind, Display_WhiteTexture(), 24, count));
}
Vertex24 V24(float x, float y, float z, uint32_t colour) { return Vertex24{0, 0, colour, x, y, z}; }

bool IsWhole(float v) { return std::floor(v) == v; }

// The single primitive being built. There is only one, so a second begin discards whatever the
// first had recorded. A page of -1 means untextured.
struct PrimitiveBuffer {
    int32_t kind = 0;
    int32_t page = -1;
    const TexturePageEntry* item = nullptr;
    float pageWidth = 0, pageHeight = 0;
    // The item's place on its page, read once at the begin: every textured vertex maps through it.
    float itemWidth = 0, itemHeight = 0, itemX = 0, itemY = 0;
    int32_t count = 0;
    Vertex24 vertices[DRAW_PRIMITIVE_MAX_VERTICES] = {};
};
PrimitiveBuffer g_primitive;

// Vertices beyond the capacity are dropped silently. The depth is read as each vertex is recorded,
// so changing it between two vertices gives them different depths.
void Record(float x, float y, uint32_t colour, float u, float v) {
    // Recorded while the count is 1000 or less, so at most 1001.
    if (g_primitive.count > DRAW_PRIMITIVE_MAX_VERTICES - 1) return;
    g_primitive.vertices[g_primitive.count++] = Vertex24{u, v, colour, x, y, Draw_GetCurrentDepth()};
}

// Turns coordinates that run 0 to 1 across an item into coordinates on its page. An item 32 wide
// at x = 64 on a page 256 wide maps u = 0.5 to (16 + 64) / 256 = 0.3125. Without an item, or with
// a page size of 0, they pass through unchanged, which also avoids dividing by zero.
void MapUV(float& u, float& v) {
    const PrimitiveBuffer& b = g_primitive;
    if (b.item == nullptr || b.pageWidth == 0 || b.pageHeight == 0) return;
    u = (b.itemWidth * u + b.itemX) / b.pageWidth;
    v = (b.itemHeight * v + b.itemY) / b.pageHeight;
}

// Strips and fans share vertices, so 4 vertices make 2 triangles there but only 1 in a list. Too
// few vertices can give a negative number, so the caller tests for less than 1.
int32_t WholePrimitives(int32_t kind, int32_t n) {
    switch (kind) {
        case PRIM_POINTLIST: return n;
        case PRIM_LINELIST: return n / 2;
        case PRIM_LINESTRIP: return n - 1;
        case PRIM_TRIANGLELIST: return n / 3;
        case PRIM_TRIANGLESTRIP:
        case PRIM_TRIANGLEFAN: return n - 2;
        default: return 0;
    }
}

}  // namespace

void Draw_SetTextureHooks(const DrawTextureHooks& hooks) { g_hooks = hooks; }
const DrawTextureHooks& Draw_TextureHooks() { return g_hooks; }

void Draw_Clear(uint32_t colourWord) {
    // Draws batched so far must reach the target before the clear; flushed later, they would
    // appear on top of it.
    VertexBuilder_Flush();
    Display_Clear(colourWord, 1.0f, 7);
}

// The alpha is ORed into the top byte, so `colour` must arrive with that byte clear.
void Draw_ClearAlpha(uint32_t colour, float alpha) { Draw_Clear(colour | (Draw_AlphaToByte(alpha) << 24)); }

void Draw_Point(float x, float y) {
    *Alloc16(PRIM_POINTLIST, 1) = Vertex16{x + OFFSET, y + OFFSET, Draw_GetCurrentDepth(), Draw_GetColour()};
}

void Draw_PointColour(float x, float y, uint32_t c) {
    *Alloc16(PRIM_POINTLIST, 1) = Vertex16{x + OFFSET, y + OFFSET, Draw_GetCurrentDepth(), Draw_WithAlpha(c)};
}

void Draw_Line(float x1, float y1, float x2, float y2) {
    Draw_LineColour(x1, y1, x2, y2, Draw_GetColour(), Draw_GetColour());
}

void Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2) {
    const float z = Draw_GetCurrentDepth();
    Vertex16* v = Alloc16(PRIM_LINELIST, 2);
    v[0] = {x1 + OFFSET, y1 + OFFSET, z, Draw_WithAlpha(c1)};
    v[1] = {x2 + OFFSET, y2 + OFFSET, z, Draw_WithAlpha(c2)};
}

// `xy` holds `count` pairs. They go in without OFFSET, so the caller's numbers are the final
// vertex positions.
void Draw_LineStrip(const float* xy, int32_t count) {
    if (xy == nullptr || count < 2) return;
    const float z = Draw_GetCurrentDepth();
    const uint32_t colour = Draw_GetColour();
    Vertex16* v = Alloc16(PRIM_LINESTRIP, uint32_t(count));
    for (int32_t i = 0; i < count; ++i) v[i] = {xy[2 * i], xy[2 * i + 1], z, colour};
}

void Draw_LineWidth(float x1, float y1, float x2, float y2, float w) {
    Draw_LineWidthColour(x1, y1, x2, y2, w, Draw_GetColour(), Draw_GetColour());
}

// Builds the line as a quad by moving both ends half the width to each side, at right angles to
// the line. From (0, 0) to (10, 0) with w = 4, px is 0 and py is 2, so after OFFSET the quad spans
// x 1 to 11 and y -1 to 3.
void Draw_LineWidthColour(float x1, float y1, float x2, float y2, float w, uint32_t c1, uint32_t c2) {
    const float length = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    // A line of no length has no direction, and the divisions below would be by zero.
    if (length == 0) return;
    const float h = w * 0.5f;
    const float px = (y2 - y1) * h / length, py = (x2 - x1) * h / length;
    const float X1 = x1 + OFFSET, Y1 = y1 + OFFSET, X2 = x2 + OFFSET, Y2 = y2 + OFFSET;
    const float z = Draw_GetCurrentDepth();
    const uint32_t a = Draw_WithAlpha(c1), b = Draw_WithAlpha(c2);
    Vertex16* v = Alloc16(PRIM_TRIANGLEFAN, 4);
    v[0] = {X1 - px, Y1 + py, z, a};
    v[1] = {X2 - px, Y2 + py, z, b};
    v[2] = {X2 + px, Y2 - py, z, b};
    v[3] = {X1 + px, Y1 - py, z, a};
}

void Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline) {
    const uint32_t w = Draw_GetColour();
    Draw_RectangleColour(x1, y1, x2, y2, w, w, w, w, outline);
}

void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                          uint32_t c4, bool outline) {
    // Only the second corner is moved, so that the far pixel is covered too: x from 10 to 20
    // becomes 10 to 21. The minimum and maximum are taken after the move, so swapped corners still
    // give an ordered rectangle.
    const float X2 = x2 + OFFSET, Y2 = y2 + OFFSET;
    const float left = std::min(x1, X2), top = std::min(y1, Y2);
    float right = std::max(x1, X2), bottom = std::max(y1, Y2);
    // An edge on a whole coordinate is pushed 0.01 further, so 21 becomes 21.01; a fractional edge
    // stays where it is.
    if (IsWhole(right)) right += 0.01f;
    if (IsWhole(bottom)) bottom += 0.01f;
    const float z = Draw_GetCurrentDepth();
    const uint32_t colours[4] = {Draw_WithAlpha(c1), Draw_WithAlpha(c2), Draw_WithAlpha(c3), Draw_WithAlpha(c4)};
    const float xs[4] = {left, right, right, left}, ys[4] = {top, top, bottom, bottom};
    // Five vertices serve both kinds: the repeated first corner closes the outline strip and only
    // adds an empty triangle to the fan.
    Vertex24* v = Alloc24(outline ? PRIM_LINESTRIP : PRIM_TRIANGLEFAN, 5);
    for (int i = 0; i < 5; ++i) v[i] = V24(xs[i % 4], ys[i % 4], z, colours[i % 4]);
    if (!outline) return;
    // The strip leaves corner pixels unlit where its segments meet; points light them.
    Vertex24* p = Alloc24(PRIM_POINTLIST, 4);
    for (int i = 0; i < 4; ++i) p[i] = V24(xs[i], ys[i], z, colours[i]);
}

void Draw_RoundRect(float x1, float y1, float x2, float y2, float rx, float ry, bool outline) {
    Draw_RoundRectColour(x1, y1, x2, y2, rx, ry, Draw_GetColour(), Draw_GetColour(), outline);
}

void Draw_RoundRectColour(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t centre,
                          uint32_t edge, bool outline) {
    // Orders the corners and applies the edge nudge; the OFFSET is added later, in
    // Draw_RoundRectExt, and must not be added here as well.
    const float left = std::min(x1, x2), top = std::min(y1, y2);
    float right = std::max(x1, x2), bottom = std::max(y1, y2);
    if (IsWhole(right)) right += 0.01f;
    if (IsWhole(bottom)) bottom += 0.01f;
    Draw_RoundRectExt(left, top, right, bottom, rx, ry, Draw_WithAlpha(centre), Draw_WithAlpha(edge), outline);
}

// Expects ordered edges and finished colour words. The outline is four quarter arcs around shifted
// centres; the straight sides come from joining the end of one arc to the start of the next.
void Draw_RoundRectExt(float left, float top, float right, float bottom, float rx, float ry, uint32_t centreWord,
                       uint32_t edgeWord, bool outline) {
    const float L = left + OFFSET, T = top + OFFSET, R = right + OFFSET, B = bottom + OFFSET;
    const float wd = std::fabs(R - L), ht = std::fabs(B - T);
    // `rx` and `ry` are full corner diameters, halved where they are used, and are capped at the
    // rectangle's size. At the cap dx or dy is 0 and the straight side on that axis vanishes.
    const float a = std::min(wd, rx), b = std::min(ht, ry);
    const float cx = (L + R) * 0.5f, cy = (T + B) * 0.5f;
    const float dx = wd * 0.5f - a * 0.5f, dy = ht * 0.5f - b * 0.5f;
    const int32_t n = Draw_GetCirclePrecision(), q = n / 4;
    const float* cs = Draw_CosTable();
    const float* sn = Draw_SinTable();
    const float z = Draw_GetCurrentDepth();
    // Each arc includes both of its ends, so the four give n + 4 vertices; one more goes in front
    // and one closes the shape. With n = 24 that is 28 + 2 = 30.
    Vertex24* v = Alloc24(outline ? PRIM_LINESTRIP : PRIM_TRIANGLEFAN, uint32_t(n + 6));
    // Slot 0 is left for last, because an outline repeats the first arc point there and a filled
    // shape needs the centre.
    int32_t k = 1;
    auto arc = [&](int32_t from, int32_t to, float ox, float oy) {
        for (int32_t i = from; i <= to; ++i)
            v[k++] = V24(a * 0.5f * cs[i] + cx + ox, b * 0.5f * sn[i] + cy + oy, z, edgeWord);
    };
    arc(0, q, dx, dy);           // lower right
    arc(q, n / 2, -dx, dy);      // lower left
    arc(n / 2, 3 * q, -dx, -dy); // upper left
    arc(3 * q, n, dx, -dy);      // upper right
    // Repeats the first arc point, which closes the right-hand side of both the outline and the
    // fan.
    v[k] = v[1];
    v[0] = outline ? v[1] : V24(cx, cy, z, centreWord);
}

void Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline) {
    Draw_EllipseExt(x1, y1, x2, y2, Draw_GetColour(), Draw_GetColour(), outline);
}

void Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline) {
    Draw_EllipseExt(x1, y1, x2, y2, Draw_WithAlpha(centre), Draw_WithAlpha(edge), outline);
}

// Passes the circle on as its bounding box: centre (10, 10) with radius 5 becomes the box from 5
// to 15 on both axes.
void Draw_Circle(float x, float y, float r, bool outline) {
    Draw_EllipseExt(x - r, y - r, x + r, y + r, Draw_GetColour(), Draw_GetColour(), outline);
}

void Draw_CircleColour(float x, float y, float r, uint32_t centre, uint32_t edge, bool outline) {
    Draw_EllipseExt(x - r, y - r, x + r, y + r, Draw_WithAlpha(centre), Draw_WithAlpha(edge), outline);
}

// Takes finished colour words and corners in either order, since the radii are absolute values.
// Both loops read table entry n, so the tables need n + 1 entries, and the shape closes only if
// the last equals the first.
void Draw_EllipseExt(float x1, float y1, float x2, float y2, uint32_t centreWord, uint32_t edgeWord, bool outline) {
    const float X1 = x1 + OFFSET, Y1 = y1 + OFFSET, X2 = x2 + OFFSET, Y2 = y2 + OFFSET;
    const float rx = std::fabs(X1 - X2) * 0.5f, ry = std::fabs(Y1 - Y2) * 0.5f;
    const float cx = (X1 + X2) * 0.5f, cy = (Y1 + Y2) * 0.5f;
    const int32_t n = Draw_GetCirclePrecision();
    const float* cs = Draw_CosTable();
    const float* sn = Draw_SinTable();
    const float z = Draw_GetCurrentDepth();
    if (outline) {
        Vertex16* v = Alloc16(PRIM_LINESTRIP, uint32_t(n + 1));
        for (int32_t i = 0; i <= n; ++i) v[i] = {rx * cs[i] + cx, ry * sn[i] + cy, z, edgeWord};
        return;
    }
    // Each slice is a separate triangle with its own copy of the centre, so the colour blends from
    // the centre to the edge in every slice.
    Vertex16* v = Alloc16(PRIM_TRIANGLELIST, uint32_t(3 * n));
    for (int32_t i = 0; i < n; ++i) {
        v[3 * i] = {cx, cy, z, centreWord};
        v[3 * i + 1] = {rx * cs[i] + cx, ry * sn[i] + cy, z, edgeWord};
        v[3 * i + 2] = {rx * cs[i + 1] + cx, ry * sn[i + 1] + cy, z, edgeWord};
    }
}

void Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline) {
    const uint32_t w = Draw_GetColour();
    Draw_TriangleColour(x1, y1, x2, y2, x3, y3, w, w, w, outline);
}

void Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                         uint32_t c3, bool outline) {
    const float z = Draw_GetCurrentDepth();
    const uint32_t a = Draw_WithAlpha(c1);
    // The outline needs a fourth vertex, a copy of the first, to draw the side back to the start.
    Vertex24* v = Alloc24(outline ? PRIM_LINESTRIP : PRIM_TRIANGLELIST, outline ? 4 : 3);
    v[0] = V24(x1 + OFFSET, y1 + OFFSET, z, a);
    v[1] = V24(x2 + OFFSET, y2 + OFFSET, z, Draw_WithAlpha(c2));
    v[2] = V24(x3 + OFFSET, y3 + OFFSET, z, Draw_WithAlpha(c3));
    if (outline) v[3] = v[0];
}

void Draw_Arrow(float x1, float y1, float x2, float y2, float size) {
    const float dx = x2 - x1, dy = y2 - y1;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Without a length there is no direction for the head, and the division below would be by
    // zero.
    if (length == 0) return;
    const float X1 = x1 + OFFSET, Y1 = y1 + OFFSET, X2 = x2 + OFFSET, Y2 = y2 + OFFSET;
    const float z = Draw_GetCurrentDepth();
    const uint32_t w = Draw_GetColour();
    Vertex16* line = Alloc16(PRIM_LINELIST, 2);
    line[0] = {X1, Y1, z, w};
    line[1] = {X2, Y2, z, w};
    // The head is never longer than the line itself.
    const float head = std::min(length, size);
    const float hx = dx * head / length, hy = dy * head / length;
    Vertex24* v = Alloc24(PRIM_TRIANGLELIST, 3);
    // The back corners lie a third of the head's length to each side of the line. For (0, 0) to
    // (30, 0) with size 12, the tip is at (31, 1) and the corners are at (19, 5) and (19, -3).
    v[0] = V24(X2 - hx - hy / 3, Y2 - hy + hx / 3, z, w);
    v[1] = V24(X2, Y2, z, w);
    v[2] = V24(X2 - hx + hy / 3, Y2 - hy - hx / 3, z, w);
}

// Two triangles meeting on the diagonal give the light upper-left and dark lower-right edges, and
// `up` = false swaps them. The face must come last: it covers the middle and leaves only the rim
// showing.
void Draw_Button(float x1, float y1, float x2, float y2, bool up) {
    const uint32_t light = up ? 0xFFFFFFu : 0x808080u, dark = up ? 0x808080u : 0xFFFFFFu;
    Draw_TriangleColour(x1, y1, x2, y1, x1, y2, light, light, light, false);
    Draw_TriangleColour(x1, y2, x2, y1, x2, y2, dark, dark, dark, false);
    const uint32_t w = Draw_GetColour();
    Draw_RectangleColour(x1 + 2, y1 + 2, x2 - 2, y2 - 2, w, w, w, w, false);
}

void Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t minColour,
                    uint32_t midColour, uint32_t maxColour, int32_t direction, bool showBack, bool showBorder) {
    // The background and its border use the full rectangle, so they must be drawn before the
    // switch below shrinks it to the filled part.
    if (showBack) {
        Draw_RectangleColour(x1, y1, x2, y2, back, back, back, back, false);
        if (showBorder) Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
    }
    amount = std::clamp(amount, 0.0f, 100.0f);
    // Written as a negated test so that a NaN amount, which the clamp lets through, also stops
    // here.
    if (!(amount > 0)) return;
    const float f = amount / 100.0f;
    // One edge moves according to the direction: 1 fills from the right, 2 from the top, 3 from
    // the bottom, and other values from the left. At 75, a bar from 0 to 100 covers 0 to 75 by
    // default and 25 to 100 for direction 1.
    switch (direction) {
        case 1: x1 = x2 - (x2 - x1) * f; break;
        case 2: y2 = y1 + (y2 - y1) * f; break;
        case 3: y1 = y2 - (y2 - y1) * f; break;
        default: x2 = x1 + (x2 - x1) * f; break;
    }
    // Two blends meet at the middle colour: 25 is halfway from minimum to middle, 75 halfway from
    // middle to maximum, and exactly 50 gives the middle from the lower blend.
    const uint32_t colour = amount > 50 ? Colour_Merge(midColour, maxColour, (amount - 50) / 50)
                                        : Colour_Merge(minColour, midColour, amount / 50);
    Draw_RectangleColour(x1, y1, x2, y2, colour, colour, colour, colour, false);
    if (showBorder) Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
}

// Sorts out what `texture` is: first a page the hook accepts, then -1 for none, then an entry
// handle. Anything else is reported and leaves the primitive untextured, though vertices can still
// be recorded.
void Draw_PrimitiveBegin(int32_t kind, intptr_t texture) {
    PrimitiveBuffer& b = g_primitive;
    b.kind = kind;
    b.count = 0;
    b.item = nullptr;
    b.page = int32_t(texture);
    // An accepted page keeps `item` null, so texture coordinates are used as page coordinates
    // without mapping.
    if (g_hooks.requestPage != nullptr && g_hooks.requestPage(int64_t(texture))) return;
    if (texture == -1) {
        b.page = -1;
        return;
    }
    const TexturePageEntry* item =
        texture > 16384 && g_hooks.entryFromHandle != nullptr ? g_hooks.entryFromHandle(texture) : nullptr;
    if (item == nullptr) {
        // Neither a page nor an entry: nothing is drawn from it.
        b.page = -1;
        Error_Report("Illegal texture supplied.");
        return;
    }
    b.item = item;
    b.itemWidth = float(TexturePageEntry_Word(item, TPE_TARGET_WIDTH));
    b.itemHeight = float(TexturePageEntry_Word(item, TPE_TARGET_HEIGHT));
    b.itemX = float(TexturePageEntry_Word(item, TPE_SOURCE_X));
    b.itemY = float(TexturePageEntry_Word(item, TPE_SOURCE_Y));
    b.page = TexturePageEntry_Word(item, TPE_PAGE);
    // Cleared first, so that without a size hook MapUV sees 0 and leaves the coordinates alone,
    // not scaled by the size of an earlier page.
    b.pageWidth = b.pageHeight = 0;
    if (g_hooks.pageSize != nullptr) g_hooks.pageSize(b.page, &b.pageWidth, &b.pageHeight);
}

void Draw_Vertex(float x, float y) { Record(x, y, Draw_GetColour(), 0, 0); }

void Draw_VertexColour(float x, float y, uint32_t c, float alpha) {
    // The top byte of `c` is masked off, so only `alpha` decides the opacity.
    Record(x, y, (Draw_AlphaToByte(alpha) << 24) | (c & 0xFFFFFFu), 0, 0);
}

void Draw_VertexTexture(float x, float y, float u, float v) {
    // Mapped as it is recorded, so the begin call for the texture has to come first.
    MapUV(u, v);
    Record(x, y, Draw_GetColour(), u, v);
}

void Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t c, float alpha) {
    MapUV(u, v);
    Record(x, y, (Draw_AlphaToByte(alpha) << 24) | (c & 0xFFFFFFu), u, v);
}

// Draws nothing when the vertices do not make one whole primitive. The buffer is not emptied: the
// count stays readable until the next begin resets it.
void Draw_PrimitiveEnd() {
    const PrimitiveBuffer& b = g_primitive;
    if (WholePrimitives(b.kind, b.count) < 1) return;
    // Without a page the white texture: the textured shader would otherwise sample nothing and
    // an untextured primitive would come out black.
    DeviceTexture* texture = b.page >= 0 && g_hooks.pageTexture != nullptr ? g_hooks.pageTexture(b.page) : nullptr;
    if (texture == nullptr) texture = Display_WhiteTexture();
    auto* v = static_cast<Vertex24*>(VertexBuilder_AllocVerts(b.kind, texture, 24, uint32_t(b.count)));
    std::copy(b.vertices, b.vertices + b.count, v);
}

int32_t Draw_PrimitiveVertexCount() { return g_primitive.count; }
