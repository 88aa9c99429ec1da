/*
 * Breaks UTF-8 text into lines, aligns them around a point and hands them to the current font, or
 * measures them. Draw and measure calls share one path: Draw_SelectFont picks the font,
 * TextLineList_Split fills the shared scratch list, and a loop walks its lines. The alignments and
 * the font index persist in g_text between calls. The scratch list is overwritten by the next
 * call, so a line pointer must not be kept. Text_Shutdown resets all of this, and the default font
 * is built again on its next use.
 */
#include "runner/sprites/Text_Draw.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "runner/graphics/images/Builtin_Images.h"
#include "runner/graphics/Debug_Timing.h"
#include "runner/graphics/state/Device_StateManager.h"
#include "runner/graphics/state/Draw_State.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/runtime/errors/Console.h"
#include "runner/sprites/Debug_Text.h"
#include "runner/sprites/Font_Builtin.h"
#include "runner/sprites/Font_Main.h"

namespace {

// A wrap width of exactly this value turns wrapping off, as a negative one does.
constexpr int32_t NO_WRAP = 10000000;
constexpr int32_t DEBUG_FONT_IMAGE = 15;

// Font -1 stands for the default font. Alignment 0 starts at the given point, 1 centres on it and
// 2 ends at it, for both axes.
struct TextState {
    int32_t font = -1;
    int32_t hAlign = 0, vAlign = 0;
    std::unique_ptr<CFontQN> defaultFont;
};
TextState g_text;

// One list reused by every call: a frame of text allocates nothing once it has grown.
TextLineList& Scratch() {
    static TextLineList list;
    return list;
}

bool IsBreak(uint32_t c) { return c == 10 || c == 13; }

// The height of this one-letter string, ended by a 0 as the font calls read it, serves as the
// height of a line.
const uint32_t kM[] = {'M', 0};

}  // namespace

// Code 0 counts as a space, and so do the breaks 10 and 13, so the word scans in the splitter stop
// at them. The no-break spaces 0xA0, 0x2007 and 0x202F are left out, so an overlong word runs on
// across them.
bool Text_IsSpace(uint32_t c) {
    if (c == 0 || (c >= 9 && c <= 13) || c == 32 || c == 0x85 || c == 0x1680 || c == 0x180E) return true;
    if ((c >= 0x2000 && c <= 0x2006) || (c >= 0x2008 && c <= 0x200D)) return true;
    return c == 0x2028 || c == 0x2029 || c == 0x205F || c == 0x3000;
}

void TextLineList_Split(const char* text, int32_t width, CFontQN& font, TextLineList* list) {
    if (text == nullptr) return;
    list->lines.clear();
    Font_DecodeUtf8(text, &list->buffer);
    uint32_t* b = list->buffer.data();
    // The decoded buffer ends in a 0, which n leaves out. Index n stays readable and writable,
    // which the code below relies on when a line reaches the end of the text.
    const size_t n = list->buffer.size() - 1;
    const bool wrap = width >= 0 && width != NO_WRAP;
    uint32_t lastBreak = 0;
    size_t pos = 0;
    while (pos < n) {
        const size_t s = pos;
        // The second half of a CR LF or LF CR pair (and a run of them) makes no line of its own.
        if ((b[s] == 10 && lastBreak == 13) || (b[s] == 13 && lastBreak == 10)) {
            ++pos;
            continue;
        }
        size_t p = s;
        if (!wrap) {
            while (p < n && !IsBreak(b[p])) ++p;
        } else {
            // Leading spaces stay in the line but are not counted against the width.
            size_t m = s;
            while (m < n && b[m] == 32) ++m;
            int64_t sum = 0;
            p = m;
            while (p < n && sum < width && !IsBreak(b[p])) sum += font.GetCharWidth(b[p++]);
            // The loop stops once the sum reaches the width, so the last character may overshoot
            // and is given back. With advances of 10 and width 25 the sums are 10, 20, 30, and two
            // characters remain; a sum equal to the width keeps its character.
            if (sum > width) --p;
            if (!(p < n && IsBreak(b[p]))) {
                // Not even one character fits. Splitting ends here, and the list keeps the lines
                // found so far.
                if (p == s) {
                    MainConsole->Printf("string \"%s\" with width %d - unable to fit\ncallstack - %s\n", text, width, "");
                    return;
                }
                if (p != n && !Text_IsSpace(b[p])) {
                    // The limit fell inside a word, so go back to the last space. "hello world"
                    // with advances of 10 and width 80 stops at index 8, finds the space at 5, and
                    // the next line starts at 6. With no usable space the word is kept whole up to
                    // its end, and the line is wider than the width.
                    size_t space = p;
                    while (space > s + 1 && b[space - 1] != 32) --space;
                    const size_t lastSpace = space - 1;
                    if (space > s + 1 && lastSpace > s) {
                        p = lastSpace;
                    } else {
                        while (p < n && !Text_IsSpace(b[p])) ++p;
                    }
                }
                // Cuts the spaces before the break point, so they add nothing to the measured
                // width of a wrapped line.
                size_t end = p;
                while (end > s && Text_IsSpace(b[end - 1])) --end;
                if (end < p) b[end] = 0;
            }
        }
        // Must be read before the 0 overwrites it: it tells the next pass whether a following CR
        // or LF is the second half of a pair. A wrap at a space leaves 32 here, which pairs with
        // nothing.
        lastBreak = b[p];
        b[p] = 0;
        list->lines.push_back(uint32_t(s));
        // Steps over the one character replaced by 0. A break at the very end therefore adds no
        // empty line, while "a", LF, LF, "b" gives three lines.
        pos = p + 1;
    }
}

// ---- the text state ----

CFontQN& Draw_DefaultFont() {
    // Built on first use and kept; the returned reference is good until Text_Shutdown.
    if (!g_text.defaultFont) {
        auto font = std::make_unique<CFontQN>();
        if (Game_UsesLayers()) {
            font->ConstructFromDescriptor(FontBuiltin_Descriptor());
        } else {
            const int32_t page = Texture_CreateFromDeviceTexture(BuiltinTexture_Create(DEBUG_FONT_IMAGE), 256, 128);
            font->ConstructDebug(FontBuiltin_DebugTable(), 32, 136, page);
        }
        g_text.defaultFont = std::move(font);
    }
    return *g_text.defaultFont;
}

void Draw_SetFont(int32_t index) {
    if (Font_Exists(index)) {
        g_text.font = index;
        return;
    }
    // An index without a font selects the default one, which is built now rather than at the first
    // draw.
    Draw_DefaultFont();
    g_text.font = -1;
}
int32_t Draw_GetFont() { return g_text.font; }
void Draw_SetHAlign(int32_t a) { g_text.hAlign = a == 1 || a == 2 ? a : 0; }
void Draw_SetVAlign(int32_t a) { g_text.vAlign = a == 1 || a == 2 ? a : 0; }
int32_t Draw_GetHAlign() { return g_text.hAlign; }
int32_t Draw_GetVAlign() { return g_text.vAlign; }

// The index is looked up on each call, so when Font_Get finds nothing for it the text falls back
// to the default font while g_text.font keeps its value.
CFontQN& Draw_SelectFont() {
    CFontQN* font = Font_Get(g_text.font);
    return font != nullptr ? *font : Draw_DefaultFont();
}

void Text_Shutdown() {
    Debug_TextShutdown();
    g_text.font = -1;
    g_text.hAlign = g_text.vAlign = 0;
    // The texture is released through the font object, so this has to come before the reset
    // destroys it.
    if (g_text.defaultFont) g_text.defaultFont->ReleaseTexture();
    g_text.defaultFont.reset();
    TextLineList& list = Scratch();
    list.buffer = {};
    list.lines = {};
}

// ---- layout and drawing ----

namespace {

int32_t LineOffset(int32_t w) { return g_text.hAlign == 1 ? -(w / 2) : g_text.hAlign == 2 ? -w : 0; }

}  // namespace

void Draw_Text(float x, float y, const char* text, int32_t sep, int32_t width) {
    if (text == nullptr) return;
    const TimingBar bar(TIMING_TEXT, "Text");
    CFontQN& font = Draw_SelectFont();
    TextLineList& list = Scratch();
    TextLineList_Split(text, width, font, &list);
    const int32_t h = font.GetTextHeight(kM);
    // Zero also means the font's height here, unlike in the other draw calls, where only a
    // negative value does.
    if (sep <= 0) sep = h;
    const int32_t n = int32_t(list.Count());
    // The block is one line height plus n - 1 separations. With h 15, sep 20 and 3 lines, middle
    // moves up by 7 + 20 = 27 and bottom by 15 + 40 = 55.
    if (g_text.vAlign == 1) y = y - float(h / 2) - float((n - 1) * sep / 2);
    else if (g_text.vAlign == 2) y = y - float(h) - float((n - 1) * sep);
    const uint32_t colour = Draw_GetColour() & 0xFFFFFFu;
    const float alpha = Draw_GetAlpha();
    for (size_t i = 0; i < list.Count(); ++i, y += float(sep)) {
        const uint32_t* line = list.Line(i);
        // An empty line draws nothing, but the loop step still moves y down for it.
        if (*line == 0) continue;
        const int32_t w = font.GetTextWidth(line, 0);
        font.DrawText(x + float(LineOffset(w)), y, line, colour, alpha);
    }
}

void Draw_TextColour(float x, float y, const char* text, int32_t sep, int32_t width, uint32_t c1, uint32_t c2,
                     uint32_t c3, uint32_t c4, float alpha) {
    if (text == nullptr) return;
    const TimingBar bar(TIMING_TEXT, "Text");
    CFontQN& font = Draw_SelectFont();
    TextLineList& list = Scratch();
    TextLineList_Split(text, width, font, &list);
    const int32_t h = font.GetTextHeight(kM);
    if (sep < 0) sep = h;
    const int32_t n = int32_t(list.Count());
    // Counts n full separations, the last line included: with sep 20 and 3 lines, middle moves up
    // by 30 and bottom by 60, whatever the font's height.
    if (g_text.vAlign == 1) y -= float(n * sep / 2);
    else if (g_text.vAlign == 2) y -= float(n * sep);
    for (size_t i = 0; i < list.Count(); ++i, y += float(sep)) {
        const uint32_t* line = list.Line(i);
        if (*line == 0) continue;
        const int32_t w = font.GetTextWidth(line, 0);
        font.DrawTextColour(x + float(LineOffset(w)), y, line, c1, c2, c3, c4, alpha);
    }
}

namespace {

// Shared by both transformed calls: it places the lines and leaves the drawing of each to the
// callback.
template <typename DrawLine>
void TransformedLines(float x, float y, const char* text, int32_t sep, int32_t width, float xScale, float yScale,
                      float angle, DrawLine&& draw) {
    if (text == nullptr) return;
    CFontQN& font = Draw_SelectFont();
    TextLineList& list = Scratch();
    TextLineList_Split(text, width, font, &list);
    const float a = angle * 3.1415927f / 180.0f;
    const float s = std::sin(a), c = std::cos(a);
    const int32_t h = font.GetTextHeight(kM);
    const float separation = float(sep < 0 ? h : sep);
    // The step to the next line, at right angles to the text direction (c, -s). At 0 degrees it is
    // straight down; at 90 degrees the text runs up the screen and the lines advance to the right.
    const float dy = c * yScale * separation, dx = s * yScale * separation;
    const float n = float(list.Count());
    if (g_text.vAlign == 1) {
        y -= n * dy * 0.5f;
        x -= n * dx * 0.5f;
    } else if (g_text.vAlign == 2) {
        y -= n * dy;
        x -= n * dx;
    }
    // The font's own scale enters only the drawing scale; line steps and alignment offsets use the
    // caller's scale alone.
    const float sx = xScale * font.xScale, sy = yScale * font.yScale;
    for (size_t i = 0; i < list.Count(); ++i, x += dx, y += dy) {
        const uint32_t* line = list.Line(i);
        if (*line == 0) continue;
        const float w = float(font.GetTextWidth(line, 0));
        // The offset runs along the turned baseline, hence the c and -s parts below. It is not
        // rounded, unlike LineOffset.
        const float offset = g_text.hAlign == 1 ? -(w * xScale * 0.5f) : g_text.hAlign == 2 ? -(w * xScale) : 0.0f;
        draw(font, x + offset * c, y - offset * s, line, sx, sy);
    }
}

}  // namespace

void Draw_TextTransformed(float x, float y, const char* text, int32_t sep, int32_t width, float xScale, float yScale,
                          float angle) {
    const TimingBar bar(TIMING_TEXT, "Text");
    const uint32_t colour = Draw_GetColour() & 0xFFFFFFu;
    const float alpha = Draw_GetAlpha();
    TransformedLines(x, y, text, sep, width, xScale, yScale, angle,
                     [&](CFontQN& font, float lx, float ly, const uint32_t* line, float sx, float sy) {
                         font.DrawTextTransformed(lx, ly, line, sx, sy, angle, colour, alpha);
                     });
}

void Draw_TextTransformedColour(float x, float y, const char* text, int32_t sep, int32_t width, float xScale,
                                float yScale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                float alpha) {
    const TimingBar bar(TIMING_TEXT, "Text");
    TransformedLines(x, y, text, sep, width, xScale, yScale, angle,
                     [&](CFontQN& font, float lx, float ly, const uint32_t* line, float sx, float sy) {
                         font.DrawTextTransformedColour(lx, ly, line, sx, sy, angle, c1, c2, c3, c4, alpha);
                     });
}

// The separation has no effect on width and is ignored. The result can exceed the wrap width when
// a single word is too long for it.
int32_t Draw_GetStringWidth(const char* text, int32_t, int32_t width) {
    if (text == nullptr) return 0;
    CFontQN& font = Draw_SelectFont();
    TextLineList& list = Scratch();
    TextLineList_Split(text, width, font, &list);
    int32_t widest = 0;
    for (size_t i = 0; i < list.Count(); ++i) widest = std::max(widest, font.GetTextWidth(list.Line(i), 0));
    return widest;
}

// One line height plus the gaps between lines: h 15, sep 20 and 3 lines give 55. Text without
// lines gives 0.
int32_t Draw_GetStringHeight(const char* text, int32_t sep, int32_t width) {
    if (text == nullptr) return 0;
    CFontQN& font = Draw_SelectFont();
    TextLineList& list = Scratch();
    TextLineList_Split(text, width, font, &list);
    const int32_t h = font.GetTextHeight(kM);
    const int32_t separation = sep < 0 ? h : sep;
    const int32_t n = int32_t(list.Count());
    return n > 0 ? h + separation * (n - 1) : 0;
}
