/*
 * Draws the audio debug displays over the whole window, and does so through callbacks: the helpers
 * measure text, draw outlined text and fill rectangles, and Draw_DebugOverlay hands their
 * addresses to each display that the flag word selects. Colours arrive from the displays as ARGB
 * words and are split into colour and alpha before each draw call. Font and alignment are shared
 * draw state, so they are saved, forced to fixed values while the displays draw, and put back at
 * the end.
 */
#include "runner/rooms/Draw_DebugOverlay.h"

#include <utility>

#include "runner/audio/Audio_Debug.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/Draw_Primitives.h"
#include "runner/graphics/Draw_State.h"
#include "runner/sprites/Text_Draw.h"

namespace {

// The overlay's colours are 0xAARRGGBB; drawing takes 0xBBGGRR and an alpha.
uint32_t OverlayBgr(uint32_t argb) {
    // Red and blue trade places, green stays and alpha is dropped: 0x80FF2010 becomes 0x1020FF.
    return ((argb & 0xFF) << 16) | (argb & 0xFF00) | ((argb >> 16) & 0xFF);
}
float OverlayAlpha(uint32_t argb) { return float(argb >> 24) / 255.0f; }

float OverlayTextWidth(const char* text) { return float(Draw_GetStringWidth(text, -1, -1)); }

void OverlayTextOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* text) {
    const uint32_t o = OverlayBgr(outline), c = OverlayBgr(colour);
    // Four copies, each one pixel off along one axis, form the outline. They go first so that the
    // text itself lands on top.
    for (const auto& [dx, dy] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}})
        Draw_TextColour(x + float(dx), y + float(dy), text, -1, -1, o, o, o, o, OverlayAlpha(outline));
    Draw_TextColour(x, y, text, -1, -1, c, c, c, c, OverlayAlpha(colour));
}

void OverlayRect(float x, float y, float width, float height, uint32_t colour) {
    // The rectangle call takes no alpha, so it is set in the draw state, and the saved colour word
    // is restored afterwards.
    const uint32_t saved = Draw_GetColour();
    Draw_SetAlpha(OverlayAlpha(colour));
    const uint32_t c = OverlayBgr(colour);
    // The far corner is the last pixel covered: x 5 and width 10 give 14.
    Draw_RectangleColour(x, y, x + width - 1, y + height - 1, c, c, c, c, false);
    Draw_SetColourWord(saved);
}

}  // namespace

void Draw_DebugOverlay() {
    const uint32_t flags = Audio_DebugFlags();
    // Leaves before the viewport or any draw state is touched.
    if ((flags & (AUDIO_DEBUG_SOURCES | AUDIO_DEBUG_SYNC_GROUPS)) == 0) return;
    const int32_t W = Display_GetWidth(), H = Display_GetHeight();
    Display_SetViewport(0, 0, W, H);
    Display_SetView2D(0, 0, float(W), float(H), 0);
    // The overlay speaks in the debug font, whatever the game chose.
    const int32_t font = Draw_GetFont(), hAlign = Draw_GetHAlign(), vAlign = Draw_GetVAlign();
    Draw_SetFont(-1);
    Draw_SetHAlign(0);
    Draw_SetVAlign(0);
    AudioDebugDraw draw;
    draw.textWidth = OverlayTextWidth;
    draw.textOutlined = OverlayTextOutlined;
    draw.rect = OverlayRect;
    if ((flags & AUDIO_DEBUG_SOURCES) != 0) Audio_DebugOverlay(draw);
    if ((flags & AUDIO_DEBUG_SYNC_GROUPS) != 0) Audio_DrawSyncGroupDebug(draw);
    Draw_SetFont(font);
    Draw_SetHAlign(hAlign);
    Draw_SetVAlign(vAlign);
}
