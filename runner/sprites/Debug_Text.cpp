/*
 * Turns strings and rectangles into triangles in the vertex builder's batch. Debug_DrawText does
 * the text work: the formatting functions print into a stack buffer and pass it on, and drawing
 * and measuring take glyph sizes from the same table. The font texture is made by the first draw
 * that needs it and shared through g_font until Debug_TextShutdown frees it; a later draw makes it
 * again.
 */
#include "runner/sprites/Debug_Text.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runner/graphics/images/Builtin_Images.h"
#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/sprites/Font_Builtin.h"

namespace {

constexpr int32_t FIRST_CODE = 32, LAST_CODE = 136;
constexpr int32_t DEBUG_FONT_IMAGE = 15;
// Divisors that turn the table's texel positions into texture coordinates: 16 cells of 16 texels
// fill the width, and the 105 codes take 7 rows, 112 of the 128 texels.
constexpr float FONT_WIDTH = 256.0f, FONT_HEIGHT = 128.0f;
constexpr int32_t TAB_STOP = 64;
constexpr float GLYPH_Z = 0.7f;
constexpr size_t LINE_LIMIT = 1024;

DeviceTexture* g_font = nullptr;

DeviceTexture* FontTexture() {
    if (g_font == nullptr) g_font = BuiltinTexture_Create(DEBUG_FONT_IMAGE);
    return g_font;
}

// The vertex word is 0xAABBGGRR, the overlay's colours 0xAARRGGBB.
uint32_t VertexColour(uint32_t argb) {
    // Alpha and green stay in place while red and blue swap: 0xFF112233 becomes 0xFF332211.
    return (argb & 0xFF00FF00u) | ((argb & 0xFF) << 16) | ((argb >> 16) & 0xFF);
}

// Does no range check, so the code must lie within FIRST_CODE to LAST_CODE; Drawable and Advance
// test that first.
const uint8_t* Glyph(uint8_t code) { return FontBuiltin_DebugTable() + 4 * (code - FIRST_CODE); }
bool Drawable(uint8_t code) { return code > ' ' && code <= LAST_CODE; }
int32_t Advance(uint8_t code) { return code >= FIRST_CODE && code <= LAST_CODE ? Glyph(code)[2] : 0; }

size_t Length(const char* text, int32_t maxChars) {
    const size_t length = std::strlen(text);
    return maxChars < 0 ? length : std::min(length, size_t(maxChars));
}

void PutGlyph(Vertex24* v, float x, float y, float xScale, float yScale, uint32_t colour, const uint8_t* g) {
    const float x1 = x + float(g[2]) * xScale, y1 = y + float(g[3]) * yScale;
    // The scale stretches only the screen corners, not the texels. 'A' (65) has its record at (18,
    // 33), so u runs from 18/256 to 29/256 and v from 33/128 to 46/128.
    const float u0 = float(g[0]) / FONT_WIDTH, v0 = float(g[1]) / FONT_HEIGHT;
    const float u1 = float(g[0] + g[2]) / FONT_WIDTH, v1 = float(g[1] + g[3]) / FONT_HEIGHT;
    v[0] = {u0, v0, colour, x, y, GLYPH_Z};
    v[1] = {u1, v0, colour, x1, y, GLYPH_Z};
    v[2] = {u1, v1, colour, x1, y1, GLYPH_Z};
    v[3] = v[2];
    v[4] = {u0, v1, colour, x, y1, GLYPH_Z};
    v[5] = v[0];
}

}  // namespace

int32_t Debug_LineHeight() { return Glyph('@')[3] + 2; }

int32_t Debug_GetTextWidth(const char* text, int32_t maxChars) {
    if (text == nullptr) return 0;
    int32_t width = 0;
    const size_t n = Length(text, maxChars);
    for (size_t i = 0; i < n; ++i) width += Advance(uint8_t(text[i]));
    return width;
}

int32_t Debug_DrawText(float x, float y, float xScale, float yScale, uint32_t colour, const char* text,
                       int32_t maxChars) {
    if (text == nullptr) return 0;
    const size_t n = Length(text, maxChars);
    if (n == 0) return 0;
    // Reserves six vertices for each character, the most the line can need, since tabs, spaces and
    // undrawable codes are only found in the loop.
    auto* v = static_cast<Vertex24*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, FontTexture(), 24, uint32_t(n * 6)));
    if (v == nullptr) return 0;
    const uint32_t c = VertexColour(colour);
    const float startX = std::trunc(x), top = std::trunc(y);
    float at = startX;
    uint32_t used = 0;
    for (size_t i = 0; i < n; ++i) {
        // Unsigned, so bytes from 128 up don't turn into negative codes where char is signed.
        const uint8_t code = uint8_t(text[i]);
        if (code == '\t') {
            // Tab stops count from the window's left edge, not from the start of the text: 65 goes
            // to 128, 64 stays.
            at = float((int32_t(at) + TAB_STOP - 1) / TAB_STOP * TAB_STOP);
            continue;
        }
        if (Drawable(code)) {
            PutGlyph(v + used, at, top, xScale, yScale, c, Glyph(code));
            used += 6;
        }
        at += float(Advance(code)) * xScale;
    }
    // Glyphs were packed from the front, so the surplus is the tail: "A B" reserves 18, uses 12
    // and returns 6.
    VertexBuilder_UnallocVerts(uint32_t(n * 6) - used);
    return int32_t(at - startX);
}

namespace {
int32_t DrawFormatted(float x, float y, uint32_t colour, const char* format, va_list args) {
    char line[LINE_LIMIT];
    // Longer output is cut to 1023 characters and the terminator.
    std::vsnprintf(line, sizeof line, format, args);
    return Debug_DrawText(x, y, 1, 1, colour, line, -1);
}
}  // namespace

void Debug_DrawTextf(float x, float y, uint32_t colour, const char* format, ...) {
    if (format == nullptr) return;
    va_list args;
    va_start(args, format);
    DrawFormatted(x, y, colour, format, args);
    va_end(args);
}

void Debug_DrawTextCentred(float y, float width, uint32_t colour, const char* format, ...) {
    if (format == nullptr) return;
    char line[LINE_LIMIT];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The extra 1 rounds half pixels up once Debug_DrawText truncates: width 100 with 11 pixels of
    // text gives 45, with 22 gives 39.5, drawn at 39.
    const float x = (width + 1 - float(Debug_GetTextWidth(line, -1))) * 0.5f;
    Debug_DrawText(x, y, 1, 1, colour, line, -1);
}

int32_t Debug_DrawTextOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...) {
    if (format == nullptr) return 0;
    char line[LINE_LIMIT];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    for (const float dy : {-1.0f, 1.0f})
        for (const float dx : {-1.0f, 1.0f}) Debug_DrawText(x + dx, y + dy, 1, 1, outline, line, -1);
    // The 2 covers the outline's pixel on either side, so even an empty line answers 2.
    return Debug_DrawText(x, y, 1, 1, colour, line, -1) + 2;
}

void Debug_DrawRect(float x, float y, float width, float height, uint32_t colour) {
    // Two listed triangles rather than a strip, so rectangles share one batch.
    auto* v = static_cast<Vertex16*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, nullptr, 16, 6));
    if (v == nullptr) return;
    const uint32_t c = VertexColour(colour);
    v[0] = {x, y + height, 0, c};
    v[1] = {x, y, 0, c};
    v[2] = {x + width, y + height, 0, c};
    v[3] = v[2];
    v[4] = v[1];
    v[5] = {x + width, y, 0, c};
}

void Debug_TextShutdown() {
    if (g_font != nullptr) DeviceTexture_Free(g_font);
    // Cleared so that a second call frees nothing and FontTexture doesn't hand out the freed
    // texture.
    g_font = nullptr;
}
