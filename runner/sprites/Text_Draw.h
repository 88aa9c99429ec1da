// Text with the current font: the text part of the draw state (current font, alignments), the
// built-in default font, the line splitter with word wrap, and the draw_text family and string
// measuring that use it. Text is UTF-8; `sep` is the line separation in pixels (-1: the font's
// height), `width` the wrap width in pixels (-1: no wrapping). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CFontQN;

// A text split into lines: the decoded code points, each line's text ending in a 0 written in
// place of its break character, and where each line starts.
struct TextLineList {
    std::vector<uint32_t> buffer;
    std::vector<uint32_t> lines;  // start index of each line in `buffer`
    const uint32_t* Line(size_t i) const { return buffer.data() + lines[i]; }
    size_t Count() const { return lines.size(); }
};

bool Text_IsSpace(uint32_t code);
// Splits with the font's advances; a null text leaves the list as it was.
void TextLineList_Split(const char* text, int32_t width, CFontQN& font, TextLineList* list);

// ---- the text state ----
void Draw_SetFont(int32_t index);
int32_t Draw_GetFont();
void Draw_SetHAlign(int32_t align);
void Draw_SetVAlign(int32_t align);
int32_t Draw_GetHAlign();
int32_t Draw_GetVAlign();
// The font the next call uses: the current font, else the built-in default font.
CFontQN& Draw_SelectFont();
CFontQN& Draw_DefaultFont();
// Font -1, alignments 0, the default font freed (game end and restart).
void Text_Shutdown();

// ---- layout and drawing ----
void Draw_Text(float x, float y, const char* text, int32_t sep, int32_t width);
void Draw_TextColour(float x, float y, const char* text, int32_t sep, int32_t width, uint32_t c1, uint32_t c2,
                     uint32_t c3, uint32_t c4, float alpha);
void Draw_TextTransformed(float x, float y, const char* text, int32_t sep, int32_t width, float xScale, float yScale,
                          float angle);
void Draw_TextTransformedColour(float x, float y, const char* text, int32_t sep, int32_t width, float xScale,
                                float yScale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                float alpha);
int32_t Draw_GetStringWidth(const char* text, int32_t sep, int32_t width);
int32_t Draw_GetStringHeight(const char* text, int32_t sep, int32_t width);

