// The draw state: the current colour word and alpha, the circle precision with its cosine and sine
// tables, the corner-id flag, and the corner colours that textured quads put on their vertices.
//
// The colour word is the alpha byte << 24 or'ed with the draw colour (0xBBGGRR); after
// Draw_SetColour or Draw_SetAlpha its top byte always equals the alpha byte. Operations that take a
// colour argument c use (alpha byte << 24) | (c & 0xFFFFFF). Alphas given as floats are clamped to
// 0..1 and truncated to a byte. Main thread only; the text drawing reads the colour and alpha here.
#pragma once

#include <cmath>
#include <cstdint>

constexpr int32_t DRAW_MAX_CIRCLE_PRECISION = 64;

// Sets the draw colour (low 24 bits) under the current alpha; answers the new colour word.
uint32_t Draw_SetColour(uint32_t colour);
uint32_t Draw_GetColour();  // the whole word, alpha included
// Start-up only: the whole word as given (the @@DrawColour option); the alpha byte stays.
void Draw_SetColourWord(uint32_t word);
void Draw_SetAlpha(float alpha);
float Draw_GetAlpha();       // alpha byte / 255
uint32_t Draw_GetAlphaByte();
// (alpha byte << 24) | (c & 0xFFFFFF): a colour argument under the draw alpha.
uint32_t Draw_WithAlpha(uint32_t colour);
// truncate(clamp(alpha, 0, 1) x 255)
uint32_t Draw_AlphaToByte(float alpha);

// Sides of a full ellipse: at least 4, at most 64, else rounded down to a multiple of 4.
void Draw_SetCirclePrecision(int32_t sides);
int32_t Draw_GetCirclePrecision();
// cos and sin of 2i x pi / precision for i = 0 .. precision (single precision).
const float* Draw_CosTable();
const float* Draw_SinTable();

// The corner-id flag (shader_enable_corner_id): textured quads and glyphs then mark their corners
// in the lowest bits of the red and blue bytes.
void Draw_SetCornerIds(bool on);
bool Draw_CornerIds();
// Four colour words for a quad's corners: colour under truncate(alpha x 255) clamped to 0..255,
// with corner ids when the flag is on. The result points into shared arrays: use it before the
// next call. White keeps its result per alpha, since white is what sprites and text mostly draw.
const uint32_t* Draw_QuadCornerColours(uint32_t colour, float alpha);

namespace draw_state_detail {
// What the quad colours keep between calls; in the open for the inline word below.
struct QuadColours {
    bool cornerIds = false;
    // The last white result and the alpha it was made for.
    float whiteAlpha = 1.0f;
    uint32_t whitePlain[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    uint32_t whiteCornerIds[4] = {0xFFFEFFFEu, 0xFFFEFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
    uint32_t scratch[4] = {};
};
extern QuadColours g_quad;
}  // namespace draw_state_detail

// The one word that all four corners of Draw_QuadCornerColours would hold, white's kept result
// included; false when corner ids are on and the corners differ. Inline: every sprite drawn
// asks, and a call costs the drawer its registers.
inline bool Draw_QuadColourWord(uint32_t colour, float alpha, uint32_t* word) {
    const draw_state_detail::QuadColours& q = draw_state_detail::g_quad;
    if (q.cornerIds) return false;
    if ((colour & 0xFFFFFFu) == 0xFFFFFFu) {
        *word = std::fabs(alpha - q.whiteAlpha) > 0.0001f ? Draw_QuadCornerColours(colour, alpha)[0] : q.whitePlain[0];
        return true;
    }
    const float scaled = alpha * 255.0f;
    const uint32_t a = !(scaled > 0) ? 0u : (scaled >= 255.0f ? 255u : uint32_t(scaled));
    *word = (a << 24) | (colour & 0xFFFFFFu);
    return true;
}

// The colour word that restarts restore (the @@DrawColour option sets both).
void Draw_SetResetColour(uint32_t colour);
uint32_t Draw_GetResetColour();
// Start-up: precision 24 and its tables.
void Draw_Init();
// Restart: colour word = reset colour, alpha 255; the precision stays. The font and text
// alignment resets belong to the text drawing.
void Draw_ResetState();
void Draw_Shutdown();
