// Glyph lookup, the glyph cache of TrueType fonts, and the font's half of text: one line of code
// points drawn as one textured quad per glyph, or measured.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

#include "runner/graphics/Colour.h"
#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/Draw_Depth.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/shaders/Shader_Table.h"
#include "runner/graphics/state/Device_StateManager.h"
#include "runner/graphics/state/Draw_State.h"
#include "runner/graphics/state/RenderState_Manager.h"
#include "runner/graphics/textures/Draw_TextureSeam.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/runtime/errors/Error.h"
#include "runner/sprites/Font_Main.h"
#include "runner/sprites/Sprite_Draw.h"
#include "runner/sprites/Sprite_Main.h"

namespace {

constexpr uint32_t MISSING_GLYPH = 0x25AF;  // a white vertical rectangle
constexpr uint32_t CELL_CLEAR = 0x00FFFFFFu;  // white, alpha 0

int32_t CeilPixels(FT_Pos v) { return int32_t((v + 63) >> 6); }

// Where a line's glyphs come from: the device texture and the texel size, and the item's source
// position (0, 0 for the cache texture).
struct GlyphSource {
    DeviceTexture* texture = nullptr;
    float tw = 0, th = 0;
    float ix = 0, iy = 0;
    bool item = false;
};

bool SourceOf(const CFontQN& font, GlyphSource* s) {
    const int32_t page = font.TexturePage();
    const TextureRecord* r = Texture_Acquire(page, false, false, false, true);
    if (r == nullptr || r->texture == nullptr) return false;
    s->texture = r->texture;
    s->tw = r->texelWidth;
    s->th = r->texelHeight;
    if (font.textureItem != nullptr) {
        const TexturePageEntry e = TexturePageEntry_Read(reinterpret_cast<const uint8_t*>(font.textureItem));
        s->ix = e.sourceX;
        s->iy = e.sourceY;
        s->item = true;
    }
    return true;
}

// The glyph cell grown by one texel on every side, in texture coordinates.
void GlyphUVs(const GlyphSource& s, const FontGlyph& g, float t, float uv[4]) {
    if (s.item) {
        uv[0] = (s.ix + g.x - 1 - t) * s.tw;
        uv[1] = (s.iy + g.y - 1 - t) * s.th;
        uv[2] = (s.ix + g.x - 1 + g.w + 2 + t) * s.tw;
        uv[3] = (s.iy + g.y - 1 + g.h + 2 + t) * s.th;
    } else {
        uv[0] = float(g.x - 1) * s.tw;
        uv[1] = float(g.y - 1) * s.th;
        uv[2] = float(g.x - 1 + g.w + 2) * s.tw;
        uv[3] = float(g.y - 1 + g.h + 2) * s.th;
    }
}

// One quad, corners top-left, top-right, bottom-right, bottom-left: the two triangles a six-vertex
// list would give, in four vertices, batched with sprites and particles.
inline void EmitGlyph(DeviceTexture* texture, const float x[4], const float y[4], const float uv[4],
                      const uint32_t colours[4]) {
    const float z = Draw_GetCurrentDepth();
    auto* v = static_cast<Vertex24*>(VertexBuilder_AllocQuads(texture, 24, 1));
    v[0] = Vertex24{uv[0], uv[1], colours[0], x[0], y[0], z};
    v[1] = Vertex24{uv[2], uv[1], colours[1], x[1], y[1], z};
    v[2] = Vertex24{uv[2], uv[3], colours[2], x[2], y[2], z};
    v[3] = Vertex24{uv[0], uv[3], colours[3], x[3], y[3], z};
}

// How far past a glyph's ink its quad must reach so that the clear texels it leaves out change no
// pixel under the current states (see below): 0 texels when stage 0 samples the nearest texel, 1
// when it filters (a bilinear sample reads the texels within one texel of its point), NO_CUT when
// clear texels would show.
constexpr int32_t NO_CUT = -1;
int32_t InkMarginOfStates(const GlyphSource& src, const uint32_t colours[4]) {
    if (colours[1] != colours[0] || colours[2] != colours[0] || colours[3] != colours[0]) return NO_CUT;
    const RenderStateManager& rs = RenderState();
    if (Shader_UserShaderActive() || rs.GetRenderState(RS_FOGENABLE) != 0) return NO_CUT;
    if (rs.GetSamplerState(0, SS_MIPENABLE) == uint32_t(MIPMODE_ON) || (src.texture->gpuFlags & DTEX_GPU_HAS_MIPS) != 0)
        return NO_CUT;
    if (!DeviceState_ClearTexelsChangeNothing()) return NO_CUT;
    if (DeviceState_Stage0SamplesNearest()) return 0;
    return DeviceState_Stage0SamplesBilinear() ? 1 : NO_CUT;
}

// How far past their glyphs' ink the quads of this font may shrink (NO_CUT: not at all). Around
// the ink of a cached TrueType glyph its cell and border hold only clear texels, and under these
// states those change no pixel: the built-in program samples a single level, nearest or bilinear
// (no filter reaches further than the margin past the ink), clear texels are discarded or blended
// away, and with one colour on every corner and no fog nothing interpolated across the quad
// depends on its size. The rasteriser then shades about half the fragments it would for the whole
// cell (nearest), or leaves out the clear rows above the ink (bilinear: the cell's width is its
// ink and a texel around, as the whole quad's).
int32_t InkQuadMargin(const CFontQN& font, const GlyphSource& src, const uint32_t colours[4]) {
    if (!Font_InkQuads() || !font.IsTrueType() || src.item || font.texelOffset != 0) return NO_CUT;
    return InkMarginOfStates(src, colours);
}

// The quad of a glyph's ink and `margin` texels around it, mapped as its whole quad (corner at
// `left`, `top`, one texel of border included) would map it; false when the glyph has no ink to draw.
bool InkQuad(const GlyphSource& s, const FontGlyph& g, int32_t margin, float left, float top, float xScale,
             float yScale, float xs[4], float ys[4], float uv[4]) {
    if (g.w <= 0 || g.h <= g.inkTop) return false;
    const float m = float(margin);
    const float x0 = left + (1 - m) * xScale, x1 = left + (float(g.w + 1) + m) * xScale;
    const float y0 = top + (float(g.inkTop + 1) - m) * yScale, y1 = top + (float(g.h + 1) + m) * yScale;
    xs[0] = xs[3] = x0, xs[1] = xs[2] = x1;
    ys[0] = ys[1] = y0, ys[2] = ys[3] = y1;
    uv[0] = (float(g.x) - m) * s.tw, uv[1] = (float(g.y + g.inkTop) - m) * s.th;
    uv[2] = (float(g.x + g.w) + m) * s.tw, uv[3] = (float(g.y + g.h) + m) * s.th;
    return true;
}

// A sheet font (cells on a page of the data file) keeps a whole line's height in every cell. Which
// rows of each cell hold ink is read from the page once: the rows a whole quad samples above the
// first and below the last that hold a texel with alpha are clear, and a quad without them, of
// the same width and mapping, gives the same pixels under the states above. A whole quad drawn
// without a texel offset samples its cell and the border texel around it, so that block is what
// is read; a glyph whose block is not inside the page (the edge texels would be sampled there
// instead), or has ink in the border rows, is never cut (inkTop -1). With the half-texel offset a
// whole quad's edges fall on texel edges, so those quads are not cut at all.
constexpr int32_t SAMPLED_MARGIN = 1;

bool RowHasInk(const std::vector<uint32_t>& block, int32_t blockWidth, int32_t row, int32_t first, int32_t count) {
    const uint32_t* p = block.data() + size_t(row) * size_t(blockWidth) + size_t(first);
    return std::any_of(p, p + count, [](uint32_t texel) { return (texel >> 24) != 0; });
}

void ReadSheetInk(CFontQN& font, const GlyphSource& src) {
    font.sheetInk = CFontQN::SheetInk::Unreadable;
    DeviceTexture* texture = src.texture;
    const int32_t ix = int32_t(src.ix), iy = int32_t(src.iy);
    int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
    for (const FontGlyph& g : font.glyphs) {
        if (g.w <= 0 || g.h <= 0) continue;
        x0 = std::min(x0, ix + g.x - SAMPLED_MARGIN), y0 = std::min(y0, iy + g.y - SAMPLED_MARGIN);
        x1 = std::max(x1, ix + g.x + g.w + SAMPLED_MARGIN), y1 = std::max(y1, iy + g.y + g.h + SAMPLED_MARGIN);
    }
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, texture->width), y1 = std::min(y1, texture->height);
    if (x1 <= x0 || y1 <= y0) return;
    const int32_t bw = x1 - x0;
    const std::vector<uint32_t> block = DeviceTexture_ReadPixels(texture, x0, y0, bw, y1 - y0);
    if (block.empty()) return;
    for (FontGlyph& g : font.glyphs) {
        g.inkTop = -1, g.inkBottom = -1;
        const int32_t left = ix + g.x - SAMPLED_MARGIN, top = iy + g.y - SAMPLED_MARGIN;
        const int32_t width = g.w + 2 * SAMPLED_MARGIN, height = g.h + 2 * SAMPLED_MARGIN;
        if (g.w <= 0 || g.h <= 0 || left < x0 || top < y0 || left + width > x1 || top + height > y1) continue;
        const auto ink = [&](int32_t cellRow) {
            return RowHasInk(block, bw, top + SAMPLED_MARGIN + cellRow - y0, left - x0, width);
        };
        bool around = false;
        for (int32_t k = 1; k <= SAMPLED_MARGIN; ++k) around = around || ink(-k) || ink(g.h - 1 + k);
        if (around) continue;
        int32_t first = 0, last = g.h - 1;
        while (first < g.h && !ink(first)) ++first;
        while (last >= first && !ink(last)) --last;
        g.inkTop = int16_t(first), g.inkBottom = int16_t(last + 1);
    }
    font.sheetInk = CFontQN::SheetInk::Read;
}

// Whether this sheet font's glyph quads, drawn with texel offset `t`, may leave out their clear
// rows now.
bool SheetRowsDrawTheSame(CFontQN& font, const GlyphSource& src, float t, const uint32_t colours[4]) {
    if (!Font_InkQuads() || font.IsTrueType() || !src.item || t != 0 || InkMarginOfStates(src, colours) != 0)
        return false;
    if (font.sheetInk == CFontQN::SheetInk::Unread) {
        // Only the page itself tells (not a stand-in while it loads), at the size its entries use.
        const TextureRecord* page = Texture_ResidentToDraw(font.TexturePage());
        if (page == nullptr || page->texture != src.texture || src.texture->width != page->width ||
            src.texture->height != page->height)
            return false;
        ReadSheetInk(font, src);
    }
    return font.sheetInk == CFontQN::SheetInk::Read;
}

// The whole quad (`ys`, `uv`; drawn with texel offset `t`) of a sheet glyph cut to its ink rows,
// its width and mapping kept; false when the glyph has no ink.
bool InkRows(const GlyphSource& s, const FontGlyph& g, float t, float ys[4], float uv[4]) {
    if (g.inkTop >= g.inkBottom) return false;
    const float v0 = s.iy + float(g.y) - 1 - t, v1 = s.iy + float(g.y + g.h + 1) + t;
    const float perTexel = (ys[2] - ys[0]) / (v1 - v0);
    const float a = s.iy + float(g.y + g.inkTop), b = s.iy + float(g.y + g.inkBottom);
    const float y0 = ys[0];
    ys[0] = ys[1] = y0 + (a - v0) * perTexel;
    ys[2] = ys[3] = y0 + (b - v0) * perTexel;
    uv[1] = a * s.th, uv[3] = b * s.th;
    return true;
}

// Four corner words of a gradient under one alpha byte, with corner ids when they are on.
void CornerWords(const uint32_t merged[4], float alpha, uint32_t out[4]) {
    const uint32_t a = Draw_AlphaToByte(alpha) << 24;
    for (int k = 0; k < 4; ++k) out[k] = a | (merged[k] & 0xFFFFFFu);
    if (Draw_CornerIds()) {
        out[0] &= 0xFFFEFFFEu;
        out[1] = (out[1] & 0xFFFEFFFEu) | 1u;
        out[2] = (out[2] & 0xFFFEFFFEu) | 0x10000u;
        out[3] |= 0x10001u;
    }
}

// The pen moves by the glyph's pair for the preceding character, if any.
float KerningBefore(const FontGlyph& g, const FontGlyph* previous) {
    if (previous == nullptr || g.kerning.empty()) return 0;
    const FontKerning* k = CFontQN::FindKerning(previous->code, g);
    return k != nullptr ? float(k->amount) : 0.0f;
}

}  // namespace

// ---- lookup ----

const FontGlyph* CFontQN::FindGlyph(uint32_t code) const {
    // Glyph records hold 16-bit codes: a code point past them has no glyph (it must not alias one).
    if (code > 0xFFFF) return nullptr;
    if (code < LOW_GLYPHS) {
        // The entry holds while it is still the first glyph of that code, which the search finds.
        const int32_t i = m_lowGlyph[code];
        if (i >= 0 && size_t(i) < glyphs.size() && glyphs[size_t(i)].code == code &&
            (i == 0 || glyphs[size_t(i) - 1].code < code))
            return &glyphs[size_t(i)];
    }
    auto it = std::lower_bound(glyphs.begin(), glyphs.end(), code,
                               [](const FontGlyph& g, uint32_t c) { return g.code < c; });
    if (it == glyphs.end() || it->code != code) return nullptr;
    if (code < LOW_GLYPHS) m_lowGlyph[code] = int32_t(it - glyphs.begin());
    return &*it;
}

const FontGlyph* CFontQN::GetGlyph(uint32_t code) {
    const FontGlyph* g = FindGlyph(code);
    if (g == nullptr && code != MISSING_GLYPH) g = FindGlyph(MISSING_GLYPH);
    if (g == nullptr || m_face == nullptr) return g;
    const int32_t index = int32_t(g - glyphs.data());
    if (g->x == -1 && g->y == -1) CacheGlyph(index);
    if (m_cacheSlots[size_t(index)] >= 0) TouchSlot(m_cacheSlots[size_t(index)]);
    return g;
}

const FontKerning* CFontQN::FindKerning(uint32_t preceding, const FontGlyph& glyph) {
    const uint16_t other = uint16_t(preceding);
    auto it = std::lower_bound(glyph.kerning.begin(), glyph.kerning.end(), other,
                               [](const FontKerning& k, uint16_t c) { return uint16_t(k.other) < c; });
    return it != glyph.kerning.end() && uint16_t(it->other) == other ? &*it : nullptr;
}

int32_t CFontQN::GetCharWidth(uint32_t code) {
    const FontGlyph* g = GetGlyph(code);
    return g != nullptr ? g->shift : 0;
}

// ---- the glyph cache ----

void CFontQN::InitCache(int32_t side) {
    GlyphCache& c = m_cache;
    c = GlyphCache{};
    c.cellWidth = std::max(CeilPixels(m_face->size->metrics.max_advance), 1);
    c.cellHeight = std::max(CeilPixels(m_face->size->metrics.height * 9 / 8), 1);
    c.width = c.height = side;
    const int64_t across = std::max((side - 4) / (c.cellWidth + c.gapX), 0);
    const int64_t down = std::max((side - 4) / (c.cellHeight + c.gapY), 0);
    const int64_t count = std::max<int64_t>(std::min<int64_t>(across * down, int64_t(glyphs.size())), 1);
    std::vector<uint32_t> clear(size_t(side) * size_t(side), CELL_CLEAR);
    texture = Texture_CreateFromData(side, side, reinterpret_cast<const uint8_t*>(clear.data()),
                                     uint32_t(clear.size() * 4));
    const TextureRecord* record = Texture_GetRecord(texture);
    if (record == nullptr || record->texture == nullptr || record->texture->pixels.empty()) {
        Error_Report("Couldn't initialise glyph cache due to missing texture");
        return;
    }
    c.texture = texture;
    int32_t x = c.gapX, y = c.gapY;
    for (int64_t i = 0; i < count; ++i) {
        GlyphCacheSlot slot;
        slot.x = x;
        slot.y = y;
        slot.previous = int32_t(i) - 1;
        slot.next = i + 1 < count ? int32_t(i) + 1 : -1;
        c.slots.push_back(slot);
        x += c.cellWidth + c.gapX;
        // A cell keeps clear texels on its right as on its left: glyph quads reach one texel past
        // the cell, which at the texture's edge would sample the far side or repeat the last column.
        if (x > side - c.cellWidth - c.gapX) {
            x = c.gapX;
            y += c.cellHeight + c.gapY;
        }
    }
    c.head = 0;
    c.tail = int32_t(count) - 1;
}

void CFontQN::TouchSlot(int32_t s) {
    GlyphCache& c = m_cache;
    GlyphCacheSlot& slot = c.slots[size_t(s)];
    slot.lastUsedFrame = VertexBuilder_FrameNumber();
    if (c.head == s) return;
    // Unlink, then in front.
    if (slot.previous >= 0) c.slots[size_t(slot.previous)].next = slot.next;
    if (slot.next >= 0) c.slots[size_t(slot.next)].previous = slot.previous;
    if (c.tail == s) c.tail = slot.previous;
    slot.previous = -1;
    slot.next = c.head;
    if (c.head >= 0) c.slots[size_t(c.head)].previous = s;
    c.head = s;
    if (c.tail < 0) c.tail = s;
}

void CFontQN::CacheGlyph(int32_t glyphIndex) {
    GlyphCache& c = m_cache;
    if (c.slots.empty()) return;
    const TextureRecord* record = Texture_GetRecord(c.texture);
    if (record == nullptr || record->texture == nullptr) return;
    DeviceTexture* device = record->texture;
    const int32_t s = c.tail;
    GlyphCacheSlot& slot = c.slots[size_t(s)];
    if (slot.glyph >= 0) {
        // Quads of this frame may still sample the old glyph: they are drawn before it goes.
        if (slot.lastUsedFrame == VertexBuilder_FrameNumber()) VertexBuilder_Flush();
        FontGlyph& old = glyphs[size_t(slot.glyph)];
        old.x = old.y = -1;
        m_cacheSlots[size_t(slot.glyph)] = -1;
    }
    TouchSlot(s);
    slot.glyph = glyphIndex;
    m_cacheSlots[size_t(glyphIndex)] = s;
    FontGlyph& g = glyphs[size_t(glyphIndex)];
    g.x = int16_t(slot.x);
    g.y = int16_t(slot.y);
    const int32_t pitch = device->width;
    // A cell larger than the texture is cut one texel short of its edge, so the glyph keeps its
    // clear border there too.
    const int32_t cellW = std::min(c.cellWidth, device->width - slot.x - 1);
    const int32_t cellH = std::min(c.cellHeight, device->height - slot.y - 1);
    for (int32_t row = 0; row < cellH; ++row)
        std::fill_n(device->pixels.begin() + (ptrdiff_t(slot.y + row) * pitch + slot.x), cellW, CELL_CLEAR);
    const bool aa = antialias != 0;
    g.inkTop = 0;
    const FT_UInt index = FT_Get_Char_Index(m_face, g.code);
    if (FT_Load_Glyph(m_face, index, FT_LOAD_DEFAULT) == 0 &&
        FT_Render_Glyph(m_face->glyph, aa ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0) {
        const FT_GlyphSlot gs = m_face->glyph;
        const FT_Bitmap& b = gs->bitmap;
        const int32_t top = std::max(CeilPixels(m_face->size->metrics.ascender - gs->metrics.horiBearingY), 0);
        // A glyph larger than its cell keeps to the cell, so its quad never shows a neighbour.
        g.w = int16_t(std::min<int32_t>(int32_t(b.width), cellW));
        g.shift = int16_t(std::clamp<int32_t>(CeilPixels(gs->advance.x), INT16_MIN, INT16_MAX));
        g.offset = int16_t(std::clamp<int32_t>(CeilPixels(gs->metrics.horiBearingX), INT16_MIN, INT16_MAX));
        g.h = int16_t(std::min<int32_t>(top + int32_t(b.rows), cellH));
        g.inkTop = int16_t(std::min<int32_t>(top, g.h));
        for (int32_t row = 0; row < int32_t(b.rows) && top + row < cellH; ++row) {
            const uint8_t* src = b.buffer + ptrdiff_t(row) * b.pitch;
            uint32_t* dst = device->pixels.data() + ptrdiff_t(slot.y + top + row) * pitch + slot.x;
            for (int32_t col = 0; col < int32_t(b.width) && col < cellW; ++col) {
                uint32_t a = 0;
                if (b.pixel_mode == FT_PIXEL_MODE_MONO) a = (src[col >> 3] >> (7 - (col & 7)) & 1) ? 255 : 0;
                else if (b.pixel_mode == FT_PIXEL_MODE_GRAY) a = src[col] * 255u / std::max(b.num_grays - 1, 1);
                dst[col] = a << 24 | 0x00FFFFFFu;
            }
        }
    }
    DeviceTexture_UpdateRegion(device, slot.x, slot.y, cellW, cellH);
}

// ---- drawing ----

namespace {
// One line of glyphs from the pen at (x, y); letter spacing follows every code point, word spacing
// every space (sprite fonts take no word spacing).
void DrawGlyphLine(CFontQN& font, float x, float y, const uint32_t* codes, uint32_t colour, float alpha, float letter,
                   float word) {
    y -= float(font.ascenderOffset) * font.yScale;
    if (font.sprite >= 0) {
        const CSprite* s = Sprite_Get(font.sprite);
        if (s == nullptr) return;
        float px = x + float(s->originX) * font.xScale;
        const float py = y + float(s->originY) * font.yScale;
        for (; *codes != 0; ++codes) {
            const FontGlyph* g = font.GetGlyph(*codes);
            if (g == nullptr) continue;
            if (g->code != 32)
                Sprite_DrawExt(*s, g->w, px + float(g->offset) * font.xScale, py, font.xScale, font.yScale, 0, colour,
                               alpha);
            px += float(g->shift) * font.xScale + letter;
        }
        return;
    }
    GlyphSource src;
    if (!SourceOf(font, &src)) return;
    const uint32_t* words = Draw_QuadCornerColours(colour, alpha);
    const uint32_t colours[4] = {words[0], words[1], words[2], words[3]};
    const float t = font.texelOffset;
    const float xScale = font.xScale, yScale = font.yScale;
    const int32_t inkMargin = InkQuadMargin(font, src, colours);
    const bool inkOnly = inkMargin != NO_CUT;
    const bool inkRows = !inkOnly && SheetRowsDrawTheSame(font, src, t, colours);
    float px = x;
    const FontGlyph* previous = nullptr;
    for (; *codes != 0; ++codes) {
        const FontGlyph* g = font.GetGlyph(*codes);
        if (g == nullptr) {
            previous = nullptr;
            px += letter + (*codes == 32 ? word : 0);
            continue;
        }
        px += KerningBefore(*g, previous) * xScale;
        const float left = px + float(g->offset) * xScale - 1;
        const float top = y - 1;
        // Caching a glyph may have flushed the batch; the texture stays the same.
        if (inkOnly) {
            float xs[4], ys[4], uv[4];
            if (InkQuad(src, *g, inkMargin, left, top, xScale, yScale, xs, ys, uv))
                EmitGlyph(src.texture, xs, ys, uv, colours);
        } else {
            const float xs[4] = {left - t, left + float(g->w + 2) * xScale + t, left + float(g->w + 2) * xScale + t,
                                 left - t};
            float ys[4] = {top - t, top - t, top + float(g->h + 2) * yScale + t, top + float(g->h + 2) * yScale + t};
            float uv[4];
            GlyphUVs(src, *g, t, uv);
            if (!inkRows || g->inkTop < 0 || InkRows(src, *g, t, ys, uv)) EmitGlyph(src.texture, xs, ys, uv, colours);
        }
        px += float(g->shift) * xScale + letter + (*codes == 32 ? word : 0);
        previous = g;
    }
}
}  // namespace

void CFontQN::DrawText(float x, float y, const uint32_t* codes, uint32_t colour, float alpha) {
    DrawGlyphLine(*this, x, y, codes, colour, alpha, 0, 0);
}

void CFontQN::DrawTextRun(float x, float y, const uint32_t* codes, uint32_t colour, float alpha, float letterSpacing,
                          float wordSpacing) {
    // Runs sit on their line box: the gap below the ascender moves the glyphs down.
    y += float(lineHeight - ascender - ascenderOffset) * yScale;
    DrawGlyphLine(*this, x, y, codes, colour, alpha, letterSpacing, wordSpacing);
}

void CFontQN::DrawTextColour(float x, float y, const uint32_t* codes, uint32_t c1, uint32_t c2, uint32_t c3,
                             uint32_t c4, float alpha) {
    float total = 0;
    for (const uint32_t* c = codes; *c != 0; ++c) {
        const FontGlyph* g = GetGlyph(*c);
        total = std::trunc(total + (g != nullptr ? float(g->shift) * xScale : 0.0f));
    }
    y -= float(ascenderOffset) * yScale;
    const CSprite* s = sprite >= 0 ? Sprite_Get(sprite) : nullptr;
    if (sprite >= 0 && s == nullptr) return;
    GlyphSource src;
    if (s == nullptr && !SourceOf(*this, &src)) return;
    float px = x, sum = 0;
    const FontGlyph* previous = nullptr;
    for (; *codes != 0; ++codes) {
        const FontGlyph* g = GetGlyph(*codes);
        if (g == nullptr) {
            previous = nullptr;
            continue;
        }
        if (s == nullptr) px += KerningBefore(*g, previous) * xScale;
        const float advance = float(g->shift) * xScale;
        const float p = total != 0 ? sum / total : 0, q = total != 0 ? (sum + advance) / total : 0;
        const uint32_t merged[4] = {Colour_Merge(c1, c2, p), Colour_Merge(c1, c2, q), Colour_Merge(c4, c3, q),
                                    Colour_Merge(c4, c3, p)};
        if (s != nullptr) {
            if (g->code != 32)
                Sprite_DrawGeneral(*s, g->w, 0, 0, float(s->width), float(s->height), px + float(g->offset) * xScale,
                                   y, xScale, yScale, 0, merged[0], merged[1], merged[2], merged[3], alpha);
        } else {
            uint32_t colours[4];
            CornerWords(merged, alpha, colours);
            const float left = px + float(g->offset) - 1, top = y - 1;
            float xs[4], ys[4], uv[4];
            if (const int32_t margin = InkQuadMargin(*this, src, colours); margin != NO_CUT) {
                if (InkQuad(src, *g, margin, left, top, xScale, yScale, xs, ys, uv))
                    EmitGlyph(src.texture, xs, ys, uv, colours);
            } else {
                const float right = left + float(g->w + 2) * xScale, bottom = top + float(g->h + 2) * yScale;
                xs[0] = xs[3] = left, xs[1] = xs[2] = right;
                ys[0] = ys[1] = top, ys[2] = ys[3] = bottom;
                GlyphUVs(src, *g, 0, uv);
                if (!SheetRowsDrawTheSame(*this, src, 0, colours) || g->inkTop < 0 || InkRows(src, *g, 0, ys, uv))
                    EmitGlyph(src.texture, xs, ys, uv, colours);
            }
        }
        px += advance;
        sum += advance;
        previous = g;
    }
}

namespace {
// A glyph quad laid out along the text's axes from the pen: corners at offsets (X, Y) along the
// x axis (c, -s) and the y axis (s, c).
void TurnedCorners(float px, float py, float c, float s, float left, float top, float right, float bottom,
                   float xs[4], float ys[4]) {
    const float X[4] = {left, right, right, left}, Y[4] = {top, top, bottom, bottom};
    for (int k = 0; k < 4; ++k) {
        xs[k] = px + X[k] * c + Y[k] * s;
        ys[k] = py - X[k] * s + Y[k] * c;
    }
}
}  // namespace

void CFontQN::DrawTextTransformed(float x, float y, const uint32_t* codes, float sx, float sy, float angle,
                                  uint32_t colour, float alpha) {
    const bool turned = std::fabs(angle) >= 0.001f;
    const float a = angle * 0.017453292f;
    const float c = turned ? std::cos(a) : 1.0f, s = turned ? std::sin(a) : 0.0f;
    // The start point moves up by the ascender offset along the text's y axis.
    const float lift = float(ascenderOffset) * sy;
    x -= lift * s;
    y -= lift * c;
    if (sprite >= 0) {
        const CSprite* sp = Sprite_Get(sprite);
        if (sp == nullptr) return;
        const float ox = float(sp->originX) * sx, oy = float(sp->originY) * sy;
        float pen = 0;
        for (; *codes != 0; ++codes) {
            const FontGlyph* g = GetGlyph(*codes);
            if (g == nullptr) continue;
            if (g->code != 32) {
                const float along = pen + float(g->offset) * sx + ox;
                Sprite_DrawExt(*sp, g->w, x + along * c + oy * s, y - along * s + oy * c, sx, sy, angle, colour, alpha);
            }
            pen += float(g->shift) * sx;
        }
        return;
    }
    GlyphSource src;
    if (!SourceOf(*this, &src)) return;
    const uint32_t* words = Draw_QuadCornerColours(colour, alpha);
    const uint32_t colours[4] = {words[0], words[1], words[2], words[3]};
    const float t = texelOffset;
    float pen = 0;
    const FontGlyph* previous = nullptr;
    for (; *codes != 0; ++codes) {
        const FontGlyph* g = GetGlyph(*codes);
        if (g == nullptr) {
            previous = nullptr;
            continue;
        }
        pen += KerningBefore(*g, previous) * sx;
        const float left = pen + float(g->offset - 1) * sx - t, top = -sy - t;
        const float right = left + float(g->w + 2) * sx + 2 * t, bottom = top + float(g->h + 2) * sy + 2 * t;
        float xs[4], ys[4], uv[4];
        TurnedCorners(x, y, c, s, left, top, right, bottom, xs, ys);
        GlyphUVs(src, *g, t, uv);
        EmitGlyph(src.texture, xs, ys, uv, colours);
        pen += float(g->shift) * sx;
        previous = g;
    }
}

void CFontQN::DrawTextTransformedColour(float x, float y, const uint32_t* codes, float sx, float sy, float angle,
                                        uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
    float total = 0;
    for (const uint32_t* k = codes; *k != 0; ++k) {
        const FontGlyph* g = GetGlyph(*k);
        total = std::trunc(total + (g != nullptr ? float(g->shift) * xScale : 0.0f));
    }
    const float a = angle * 0.017453292f;
    const float c = std::cos(a), s = std::sin(a);
    const float lift = float(ascenderOffset) * sy;
    x -= lift * s;
    y -= lift * c;
    const CSprite* sp = sprite >= 0 ? Sprite_Get(sprite) : nullptr;
    if (sprite >= 0 && sp == nullptr) return;
    GlyphSource src;
    if (sp == nullptr && !SourceOf(*this, &src)) return;
    float pen = 0, sum = 0;
    const FontGlyph* previous = nullptr;
    for (; *codes != 0; ++codes) {
        const FontGlyph* g = GetGlyph(*codes);
        if (g == nullptr) {
            previous = nullptr;
            continue;
        }
        if (sp == nullptr) pen += KerningBefore(*g, previous) * sx;
        const float step = float(g->shift) * xScale;
        const float p = total != 0 ? sum / total : 0, q = total != 0 ? (sum + step) / total : 0;
        const uint32_t merged[4] = {Colour_Merge(c1, c2, p), Colour_Merge(c1, c2, q), Colour_Merge(c4, c3, q),
                                    Colour_Merge(c4, c3, p)};
        if (sp != nullptr) {
            if (g->code != 32) {
                const float along = pen + float(g->offset) * sx;
                Sprite_DrawGeneral(*sp, g->w, 0, 0, float(sp->width), float(sp->height), x + along * c, y - along * s,
                                   sx, sy, a, merged[0], merged[1], merged[2], merged[3], alpha);
            }
        } else {
            uint32_t colours[4];
            CornerWords(merged, alpha, colours);
            const float left = pen + float(g->offset - 1) * sx, top = -sy;
            float xs[4], ys[4], uv[4];
            TurnedCorners(x, y, c, s, left, top, left + float(g->w + 2) * sx, top + float(g->h + 2) * sy, xs, ys);
            GlyphUVs(src, *g, 0, uv);
            EmitGlyph(src.texture, xs, ys, uv, colours);
        }
        pen += float(g->shift) * sx;
        sum += step;
        previous = g;
    }
}

// ---- measuring ----

int32_t CFontQN::GetTextHeight(const uint32_t*) const { return int32_t(float(lineHeight) * yScale); }

int32_t CFontQN::GetTextWidth(const uint32_t* codes, float spacing) {
    if (codes == nullptr || *codes == 0) return 0;
    float w = 0;
    for (; *codes != 0; ++codes) {
        const FontGlyph* g = GetGlyph(*codes);
        const float v = float(g != nullptr ? g->shift : 0) * xScale + w;
        if (codes[1] == 0) return int32_t(v);
        w = std::trunc(std::trunc(v) + spacing);
    }
    return int32_t(w);
}

float CFontQN::GetTextWidthN(const uint32_t* codes, int32_t count, float spacing) {
    float w = 0;
    for (int32_t i = 0; i < count && codes[i] != 0; ++i) {
        const FontGlyph* g = GetGlyph(codes[i]);
        w += float(g != nullptr ? g->shift : 0) * xScale;
        if (i + 1 < count && codes[i + 1] != 0) w += spacing;
    }
    return w;
}
