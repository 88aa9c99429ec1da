/*
 * Holds the colour, alpha and circle tables that drawing code reads between calls, and works out
 * the four vertex colours of a quad. The alpha is kept twice, as a byte of its own and as the top
 * byte of the colour word, so the ordinary setters rebuild the word from both parts. Circle tables
 * are rebuilt only when the rounded precision changes. Quad colours live in a separate shared
 * record, where white is cached by alpha and other colours overwrite one scratch array.
 */
#include "runner/graphics/state/Draw_State.h"

#include <cmath>

#include "runner/graphics/Draw_Depth.h"

namespace draw_state_detail {
QuadColours g_quad;
}  // namespace draw_state_detail

namespace {

using draw_state_detail::g_quad;

struct DrawState {
    uint32_t colour = 0xFF000000u;
    uint32_t alpha = 255;
    uint32_t resetColour = 0xFFFFFFFFu;
    // Zero means that no tables exist yet; Draw_GetCirclePrecision tests for it and builds them at
    // 24.
    int32_t precision = 0;
    float cosTable[DRAW_MAX_CIRCLE_PRECISION + 1] = {};
    float sinTable[DRAW_MAX_CIRCLE_PRECISION + 1] = {};
};
DrawState g_draw;

void BuildTables(int32_t precision) {
    g_draw.precision = precision;
    // The bound is inclusive, so a closing entry at the full turn follows the last side: precision
    // 24 fills 25 entries.
    for (int32_t i = 0; i <= precision; ++i) {
        // 2i times pi first, then divided: the order the tables have always been built in.
        const float angle = (float(2 * i) * 3.1415927f) / float(precision);
        g_draw.cosTable[i] = std::cos(angle);
        g_draw.sinTable[i] = std::sin(angle);
    }
}

}  // namespace

uint32_t Draw_AlphaToByte(float alpha) {
    if (!(alpha > 0)) return 0;  // NaN included
    if (alpha > 1) return 255;
    return uint32_t(alpha * 255.0f);
}

uint32_t Draw_SetColour(uint32_t colour) {
    g_draw.colour = (g_draw.alpha << 24) | (colour & 0xFFFFFFu);
    return g_draw.colour;
}

uint32_t Draw_GetColour() { return g_draw.colour; }
void Draw_SetColourWord(uint32_t word) { g_draw.colour = word; }

void Draw_SetAlpha(float alpha) {
    g_draw.alpha = Draw_AlphaToByte(alpha);
    g_draw.colour = (g_draw.alpha << 24) | (g_draw.colour & 0xFFFFFFu);
}

// Truncation shows here: an alpha set as 0.5 is kept as 127 and comes back as about 0.498.
float Draw_GetAlpha() { return float(g_draw.alpha) / 255.0f; }
uint32_t Draw_GetAlphaByte() { return g_draw.alpha; }
uint32_t Draw_WithAlpha(uint32_t colour) { return (g_draw.alpha << 24) | (colour & 0xFFFFFFu); }

void Draw_SetCirclePrecision(int32_t sides) {
    int32_t p = sides < 4 ? 4 : sides;
    // Clearing the two low bits rounds down to a multiple of 4, so 23 gives 20.
    p = p > DRAW_MAX_CIRCLE_PRECISION ? DRAW_MAX_CIRCLE_PRECISION : p & ~3;
    if (p != g_draw.precision) BuildTables(p);
}

// Before Draw_Init the tables are built on first use, so nothing ever draws with empty tables.
int32_t Draw_GetCirclePrecision() {
    if (g_draw.precision == 0) BuildTables(24);
    return g_draw.precision;
}
const float* Draw_CosTable() {
    Draw_GetCirclePrecision();
    return g_draw.cosTable;
}
const float* Draw_SinTable() {
    Draw_GetCirclePrecision();
    return g_draw.sinTable;
}

void Draw_SetCornerIds(bool on) { g_quad.cornerIds = on; }
bool Draw_CornerIds() { return g_quad.cornerIds; }

const uint32_t* Draw_QuadCornerColours(uint32_t colour, float alpha) {
    // Truncated first, then clamped: the order quads have always used.
    const float scaled = alpha * 255.0f;
    const uint32_t a = !(scaled > 0) ? 0u : (scaled >= 255.0f ? 255u : uint32_t(scaled));
    if ((colour & 0xFFFFFFu) == 0xFFFFFFu) {
        // Alphas within 0.0001 of the cached one reuse its words.
        if (std::fabs(alpha - g_quad.whiteAlpha) > 0.0001f) {
            const uint32_t w = (a << 24) | 0xFFFFFFu;
            for (uint32_t& c : g_quad.whitePlain) c = w;
            // Bits 0 and 16 carry the corner number: neither for corner 0, bit 0 for 1, bit 16 for
            // 2, both for 3. White has both set already, so corner 3 is w itself.
            g_quad.whiteCornerIds[0] = w & 0xFFFEFFFEu;
            g_quad.whiteCornerIds[1] = (w & 0xFFFEFFFEu) | 1u;
            g_quad.whiteCornerIds[2] = (w & 0xFFFEFFFEu) | 0x10000u;
            g_quad.whiteCornerIds[3] = w;
            g_quad.whiteAlpha = alpha;
        }
        return g_quad.cornerIds ? g_quad.whiteCornerIds : g_quad.whitePlain;
    }
    const uint32_t w = (a << 24) | (colour & 0xFFFFFFu);
    if (g_quad.cornerIds) {
        g_quad.scratch[0] = w & 0xFFFEFFFEu;
        g_quad.scratch[1] = (w & 0xFFFEFFFEu) + 1u;
        g_quad.scratch[2] = (w & 0xFFFEFFFEu) + 0x10000u;
        g_quad.scratch[3] = w | 0x10001u;
    } else {
        for (uint32_t& c : g_quad.scratch) c = w;
    }
    return g_quad.scratch;
}

void Draw_SetResetColour(uint32_t colour) { g_draw.resetColour = colour; }
uint32_t Draw_GetResetColour() { return g_draw.resetColour; }

void Draw_Init() { BuildTables(24); }

void Draw_ResetState() {
    g_draw.colour = g_draw.resetColour;
    g_draw.alpha = 255;
}

void Draw_Shutdown() { Draw_ResetState(); }

// ---- the depth of drawing outside an instance ----

namespace draw_depth_detail {
float g_depth = 0;
}  // namespace draw_depth_detail

void Draw_SetCurrentDepth(float depth) { draw_depth_detail::g_depth = depth; }
