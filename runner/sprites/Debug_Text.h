// The debug views' own drawing: filled rectangles and text in the built-in debug font, in window
// pixels, straight into the batch. The debug overlay, the audio views and the texture-group view
// draw with these, whatever font, colour or alignment the game chose. Colours are 0xAARRGGBB.
//
// Text: a tab moves to the next multiple of 64 pixels (a position already on one stays); a space
// advances by its glyph without drawing; control codes and codes past the glyph table (137 up)
// neither draw nor advance.
// Main thread only.
#pragma once

#include <cstdint>

// The height of a debug text line: the tallest glyph ('@') plus 2.
int32_t Debug_LineHeight();
// The first `maxChars` characters (-1: all) at (x, y), scaled; answers the advance in pixels.
int32_t Debug_DrawText(float x, float y, float xScale, float yScale, uint32_t colour, const char* text,
                       int32_t maxChars);
// The glyph widths of the first `maxChars` characters summed.
int32_t Debug_GetTextWidth(const char* text, int32_t maxChars);
void Debug_DrawTextf(float x, float y, uint32_t colour, const char* format, ...) __attribute__((format(printf, 4, 5)));
// Centred in [0, width].
void Debug_DrawTextCentred(float y, float width, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Drawn four times one pixel off diagonally in the outline colour, then in the text colour;
// answers the advance + 2, 0 for a null format.
int32_t Debug_DrawTextOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void Debug_DrawRect(float x, float y, float width, float height, uint32_t colour);
// Device shut-down: the font's texture goes.
void Debug_TextShutdown();
