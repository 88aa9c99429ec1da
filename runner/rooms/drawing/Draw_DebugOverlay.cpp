/*
 * Draws the timing bars, the panel and the audio views over the finished frame and turns taps into
 * changes of the flags word. Draw_DebugOverlay is the once-a-frame entry: it closes the frame's
 * timing, passes a released left button to DebugOverlay_Tap, and only then reads the flags, so a
 * tap shows its effect in the same frame. Drawing runs inside an OverlayDrawScope, which sets up
 * window pixels and the render states. The tap progress and the frames-per-second value are kept
 * in g_overlay, while what is shown lives in the flags word.
 */
#include "runner/rooms/drawing/Draw_DebugOverlay.h"

#include <array>
#include <cstdlib>

#include "runner/audio/Audio_Debug.h"
#include "runner/graphics/Debug_Timing.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/state/RenderState_Manager.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/input/IO_Main.h"
#include "runner/runtime/kit/Script_Kit_Constants.h"
#include "runner/runtime/support/Timing.h"
#include "runner/sprites/Debug_Text.h"

namespace {

constexpr uint32_t WHITE = 0xFFFFFFFF, BLACK = 0xFF000000;
constexpr uint32_t PANEL_BACK = 0xC0202020, SWITCH_ON = 0xFF00C000, SWITCH_OFF = 0xFF606060;
constexpr int32_t GRID = 10;
constexpr int32_t LEFT_BUTTON = int32_t(qn::mb_left);

// Corners, then the middle: hard to tap by chance, easy to remember.
constexpr OverlayTapStep kPanelSequence[] = {
    {0, 0, 1}, {9, 0, 1}, {9, 9, 1}, {0, 9, 1}, {0, 0, 1}, {5, 5, 1}, {0, 0, 1},
};
constexpr OverlayTapStep kSwitchSequence[] = {
    {9, 9, 1}, {0, 9, 1}, {9, 9, 1}, {0, 9, 1}, {5, 5, 1}, {9, 0, 1}, {0, 0, 1}, {5, 5, 1},
};

struct OverlayState {
    int32_t tapPosition = 0;  // shared by both sequences
    float fps = 0;
};
OverlayState g_overlay;

bool Within(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

// Advances the sequence with a tap in (cellX, cellY); true when it completes.
bool Advance(std::span<const OverlayTapStep> sequence, int32_t cellX, int32_t cellY) {
    const OverlayTapStep& step = sequence[size_t(g_overlay.tapPosition)];
    // With tolerance 1, the step {9, 0} accepts columns 8 and 9 in rows 0 and 1, and {5, 5}
    // accepts the nine cells from (4, 4) to (6, 6).
    const bool hit = std::abs(cellX - step.cellX) <= step.tolerance && std::abs(cellY - step.cellY) <= step.tolerance;
    // The tap that misses is not tried as a first step: after {0, 0} and {9, 0}, a tap in (0, 0)
    // sets the position to 0, and the top-left corner must be tapped once more.
    g_overlay.tapPosition = hit ? g_overlay.tapPosition + 1 : 0;
    if (g_overlay.tapPosition < int32_t(sequence.size())) return false;
    g_overlay.tapPosition = 0;
    return true;
}

void SequenceTap(std::span<const OverlayTapStep> sequence, uint32_t flag, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return;
    // In a window 1280 wide, x = 640 gives column 5 and x = 1279 gives 9, while x = 1280 gives 10
    // and is dropped below without resetting the sequence.
    const int32_t cellX = int32_t(float(x) / float(w) * GRID), cellY = int32_t(float(y) / float(h) * GRID);
    if (!Within(cellX, 0, GRID - 1) || !Within(cellY, 0, GRID - 1)) return;
    if (Advance(sequence, cellX, cellY)) DebugOverlay_SetFlag(flag, true);
}

// The overlay speaks window pixels whatever the room set up; the render states it needs are put
// back afterwards.
class OverlayDrawScope {
public:
    OverlayDrawScope() {
        for (size_t i = 0; i < kSaved.size(); ++i) m_saved[i] = RenderState().GetRenderState(kSaved[i]);
        const int32_t w = Display_GetWidth(), h = Display_GetHeight();
        Display_SetViewport(0, 0, w, h);
        Display_SetView2D(0, 0, float(w), float(h), 0);
        for (const int word : kSaved) RenderState().SetRenderState(word, 0);
        RenderState().SetRenderState(RS_BLENDENABLE, 1);
    }
    ~OverlayDrawScope() {
        // Vertices still queued belong to the overlay and must go out before its render states are
        // replaced.
        VertexBuilder_Flush();
        for (size_t i = 0; i < kSaved.size(); ++i) RenderState().SetRenderState(kSaved[i], m_saved[i]);
        // Blending is not among the saved words; it is left on for whatever draws next.
        RenderState().SetRenderState(RS_BLENDENABLE, 1);
    }
    OverlayDrawScope(const OverlayDrawScope&) = delete;
    OverlayDrawScope& operator=(const OverlayDrawScope&) = delete;

private:
    static constexpr std::array<int, 4> kSaved{RS_ZTESTENABLE, RS_CULLMODE, RS_LIGHTING, RS_FOGENABLE};
    std::array<uint32_t, 4> m_saved{};
};

// Maps a time to a window x: DEBUG_TIMING_BAR_SCALE_US after the frame's start is the full width,
// so a quarter of that scale lands at width / 4, on the second tick of DrawTimingBars.
float BarX(int64_t time, float width) {
    return float(time - DebugTiming_FrameStart()) / DEBUG_TIMING_BAR_SCALE_US * width;
}

void DrawTimingBars(int32_t width) {
    const float w = float(width);
    const DebugTimingBar* bars = DebugTiming_Bars();
    // Read once, so that all bars still open end at the same x.
    const int64_t now = Timing_GetMicroseconds();
    for (int32_t i = 0; i < DebugTiming_BarCount(); ++i) {
        const int64_t end = bars[i].end == DEBUG_TIMING_OPEN ? now : bars[i].end;
        const float x0 = BarX(bars[i].start, w), x1 = BarX(end, w);
        Debug_DrawRect(x0, 10, x1 - x0, 10, bars[i].colour);
    }
    const int32_t quarter = width / 4;
    for (int32_t k = 0; k <= 4; ++k) Debug_DrawRect(float(k * quarter), 8, 1, 12, WHITE);
}

// The box runs from x 11 to 73 and from y to y + 14. DebugOverlay_Tap tests the same numbers, so a
// switch that moves here must move there too.
void DrawSwitch(float y, const char* label, bool on) {
    Debug_DrawRect(11, y, 62, 14, on ? SWITCH_ON : SWITCH_OFF);
    Debug_DrawTextOutlined(14, y, BLACK, WHITE, "%s", label);
}

void DrawPanel(int32_t width, int32_t height, float shownFps) {
    Debug_DrawRect(0, 0, float(width), float(height), PANEL_BACK);
    // The button covers width - 80 to width - 16 and y 81 to 95, the area DebugOverlay_Tap tests
    // for closing.
    Debug_DrawRect(float(width - 80), 81, 64, 14, SWITCH_OFF);
    Debug_DrawTextOutlined(float(width - 76), 81, BLACK, WHITE, "%s", "CLOSE");
    const float line = float(Debug_LineHeight());
    Debug_DrawTextOutlined(100, 11, BLACK, WHITE, "frame %d", DebugTiming_FrameCounter());
    Debug_DrawTextOutlined(100, 11 + line, BLACK, WHITE, "%dfps", int32_t(shownFps));
    Debug_DrawTextOutlined(100, 11 + 2 * line, BLACK, WHITE, "%d x %d", width, height);
    if ((DebugOverlay_Flags() & DEBUG_OVERLAY_SWITCHES) == 0) return;
    DrawSwitch(11, "TIMING", (DebugOverlay_Flags() & DEBUG_OVERLAY_TIMING) != 0);
    DrawSwitch(31, "AUDIO", (DebugOverlay_Flags() & DEBUG_OVERLAY_AUDIO) != 0);
}

float AudioTextWidth(const char* text) { return float(Debug_GetTextWidth(text, -1)); }
// Goes through "%s" so that a percent sign in the text is not read as a format.
void AudioTextOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* text) {
    Debug_DrawTextOutlined(x, y, outline, colour, "%s", text);
}
void AudioRect(float x, float y, float width, float height, uint32_t colour) {
    Debug_DrawRect(x, y, width, height, colour);
}

void DrawAudioViews(uint32_t flags) {
    AudioDebugDraw draw;
    draw.lineHeight = float(Debug_LineHeight());
    draw.textWidth = AudioTextWidth;
    draw.textOutlined = AudioTextOutlined;
    draw.rect = AudioRect;
    if ((flags & DEBUG_OVERLAY_AUDIO) != 0) Audio_DebugOverlay(draw);
    if ((flags & DEBUG_OVERLAY_SYNC_GROUP) != 0) Audio_DrawSyncGroupDebug(draw);
}

// DEBUG_OVERLAY_SWITCHES is left out because the switches are drawn only as part of the panel;
// alone, that flag shows nothing.
constexpr uint32_t DRAWN_VIEWS = DEBUG_OVERLAY_PANEL | DEBUG_OVERLAY_TIMING | DEBUG_OVERLAY_AUDIO | DEBUG_OVERLAY_SYNC_GROUP;

}  // namespace

std::span<const OverlayTapStep> DebugOverlay_PanelSequence() { return kPanelSequence; }
std::span<const OverlayTapStep> DebugOverlay_SwitchSequence() { return kSwitchSequence; }

void DebugOverlay_Tap(int32_t x, int32_t y, int32_t width, int32_t height) {
    const uint32_t flags = DebugOverlay_Flags();
    if ((flags & DEBUG_OVERLAY_PANEL) == 0) {
        SequenceTap(kPanelSequence, DEBUG_OVERLAY_PANEL, x, y, width, height);
        return;
    }
    if (x > width - 80 && x < width - 16 && Within(y, 81, 95)) {
        // The timing and audio flags are not cleared here, so views switched on in the panel stay
        // on screen after it closes.
        DebugOverlay_SetFlag(DEBUG_OVERLAY_PANEL | DEBUG_OVERLAY_SWITCHES, false);
        return;
    }
    if ((flags & DEBUG_OVERLAY_SWITCHES) == 0) {
        SequenceTap(kSwitchSequence, DEBUG_OVERLAY_SWITCHES, x, y, width, height);
        return;
    }
    if (!Within(x, 11, 73)) return;
    // The new value is the opposite of the snapshot taken at the top, so one tap flips a switch
    // once.
    if (Within(y, 11, 25)) DebugOverlay_SetFlag(DEBUG_OVERLAY_TIMING, (flags & DEBUG_OVERLAY_TIMING) == 0);
    if (Within(y, 31, 45)) DebugOverlay_SetFlag(DEBUG_OVERLAY_AUDIO, (flags & DEBUG_OVERLAY_AUDIO) == 0);
}

float DebugOverlay_Fps() { return g_overlay.fps; }
void DebugOverlay_Reset() { g_overlay = OverlayState{}; }

void Draw_DebugOverlay() {
    const float fps = DebugTiming_CloseFrame();
    const int32_t W = Display_GetWidth(), H = Display_GetHeight();
    if (IO_MouseButtonReleased(LEFT_BUTTON, 0)) DebugOverlay_Tap(Input_GetTouchWindowX(0), Input_GetTouchWindowY(0), W, H);
    // The old value is taken before the new one is stored, which is why the line shows the frame
    // before.
    const float shownFps = g_overlay.fps;
    g_overlay.fps = fps;
    const uint32_t flags = DebugOverlay_Flags();
    if ((flags & DRAWN_VIEWS) != 0) {
        const OverlayDrawScope scope;
        if ((flags & DEBUG_OVERLAY_TIMING) != 0) {
            DrawTimingBars(W);
            Debug_DrawTextOutlined(0, 0, BLACK, WHITE, "%dfps\t\t(%d)(%d)", int32_t(shownFps),
                                   DebugTiming_TextureChanges(), DebugTiming_Batches());
        }
        if ((flags & DEBUG_OVERLAY_PANEL) != 0) DrawPanel(W, H, shownFps);
        DrawAudioViews(flags);
    }
    // Runs with nothing shown as well, so each DebugTiming_CloseFrame above is followed by its
    // end-of-frame call.
    DebugTiming_EndFrame();
}
