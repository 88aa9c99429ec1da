// The debug overlay: its text metrics in the debug font, the tap sequences that open the hidden
// panel and its switches, and the frames-per-second line drawn into the frame off-screen.
#include <gtest/gtest.h>

#include <span>

#include "runner/graphics/Debug_Timing.h"
#include "runner/rooms/drawing/Draw_DebugOverlay.h"
#include "runner/runtime/support/Timing.h"
#include "runner/sprites/Debug_Text.h"
#include "tests/graphics/Graphics_TestSupport.h"

namespace {

constexpr int32_t W = 640, H = 480;

struct Clock {
    static inline int64_t now = 1000000;
    static int64_t Now() { return now; }
    static void Wait(int64_t us) { now += us; }
};

class DebugOverlayTest : public graphics_test::DisplayFixture {
protected:
    void SetUp() override {
        DisplayFixture::SetUp();
        DebugOverlay_SetFlags(0);
        DebugOverlay_Reset();
    }
    void TearDown() override {
        DebugOverlay_SetFlags(0);
        DebugOverlay_Reset();
        DisplayFixture::TearDown();
    }
    // A tap in the middle of a grid cell.
    static void TapCell(int32_t cellX, int32_t cellY) {
        DebugOverlay_Tap(cellX * W / 10 + W / 20, cellY * H / 10 + H / 20, W, H);
    }
    static void TapSequence(std::span<const OverlayTapStep> steps, size_t count) {
        for (size_t i = 0; i < count; ++i) TapCell(steps[i].cellX, steps[i].cellY);
    }
    // A cell the step does not accept.
    static OverlayTapStep WrongFor(const OverlayTapStep& step) {
        return OverlayTapStep{step.cellX < 5 ? 9 : 0, step.cellY < 5 ? 9 : 0, 0};
    }
};

}  // namespace

TEST_F(DebugOverlayTest, TextWidthsLineHeightAndTabStops) {
    StartRecording(W, H);
    EXPECT_EQ(Debug_GetTextWidth("AB", -1), 22);
    EXPECT_EQ(Debug_GetTextWidth("AB", 1), 11);
    EXPECT_EQ(Debug_GetTextWidth("", -1), 0);
    EXPECT_EQ(Debug_LineHeight(), 15);
    struct Case {
        float x;
        const char* text;
        int32_t advance;
    };
    const Case cases[] = {
        {70, "\t", 58},      // to the next stop, 128
        {64, "\t", 0},       // on a stop already: stays
        {0, "A\t", 64},      // past 0 after the glyph
        {70, "\tAB", 80},    // 128 + 22 - 70
        {0, "A B", 33},      // a space advances like a glyph
        {0, "AB", 22},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Debug_DrawText(c.x, 0, 1, 1, 0xFFFFFFFF, c.text, -1), c.advance) << "x " << c.x << " '" << c.text << "'";
    EXPECT_EQ(Debug_DrawText(0, 0, 2, 1, 0xFFFFFFFF, "AB", -1), 44) << "scaled";
    EXPECT_EQ(Debug_DrawTextOutlined(0, 0, 0xFF000000, 0xFFFFFFFF, "%s", "AB"), 24);
    EXPECT_EQ(Debug_DrawTextOutlined(0, 0, 0xFF000000, 0xFFFFFFFF, nullptr), 0);
}

TEST_F(DebugOverlayTest, TheTapSequenceOpensThePanelAndAWrongTapStartsItOver) {
    const std::span<const OverlayTapStep> open = DebugOverlay_PanelSequence();
    ASSERT_EQ(open.size(), 7u);
    TapSequence(open, 6);
    EXPECT_EQ(DebugOverlay_Flags() & DEBUG_OVERLAY_PANEL, 0u) << "one step short";
    const OverlayTapStep wrong = WrongFor(open[6]);
    TapCell(wrong.cellX, wrong.cellY);
    TapCell(open[6].cellX, open[6].cellY);
    EXPECT_EQ(DebugOverlay_Flags() & DEBUG_OVERLAY_PANEL, 0u) << "the wrong tap started the sequence over";
    // Start over for sure, then the whole sequence with a tap outside the grid in it, which counts
    // for nothing either way.
    for (int i = 0; i < 2; ++i) TapCell(WrongFor(open[size_t(i)]).cellX, WrongFor(open[size_t(i)]).cellY);
    TapSequence(open, 3);
    DebugOverlay_Tap(-100, 10, W, H);  // cell -1
    TapSequence(open.subspan(3), 4);
    EXPECT_NE(DebugOverlay_Flags() & DEBUG_OVERLAY_PANEL, 0u);

    const std::span<const OverlayTapStep> switches = DebugOverlay_SwitchSequence();
    ASSERT_EQ(switches.size(), 8u);
    TapSequence(switches, 8);
    ASSERT_NE(DebugOverlay_Flags() & DEBUG_OVERLAY_SWITCHES, 0u);
    DebugOverlay_Tap(20, 15, W, H);
    EXPECT_NE(DebugOverlay_Flags() & DEBUG_OVERLAY_TIMING, 0u) << "the first switch shows the timing bars";
    DebugOverlay_Tap(20, 40, W, H);
    EXPECT_NE(DebugOverlay_Flags() & DEBUG_OVERLAY_AUDIO, 0u);
    DebugOverlay_Tap(20, 15, W, H);
    EXPECT_EQ(DebugOverlay_Flags() & DEBUG_OVERLAY_TIMING, 0u);

    DebugOverlay_Tap(W - 50, 88, W, H);  // "CLOSE"
    EXPECT_EQ(DebugOverlay_Flags() & (DEBUG_OVERLAY_PANEL | DEBUG_OVERLAY_SWITCHES), 0u) << "both in one step";
    EXPECT_NE(DebugOverlay_Flags() & DEBUG_OVERLAY_AUDIO, 0u) << "the views chosen stay";
}

TEST_F(DebugOverlayTest, TheFpsLineIsDrawnIntoTheFrameOffScreen) {
    QN_REQUIRE_GL(128, 32);
    const auto whiteIn = [](const std::vector<uint32_t>& pixels, int x0, int y0, int x1, int y1) {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) count += (At(pixels, x, y) & 0xFFFFFFu) == 0xFFFFFFu ? 1 : 0;
        return count;
    };
    // A first frame of 20 ms: the line of the next shows 50 fps.
    Timing_SetBackend(TimingBackend{Clock::Now, Clock::Wait});
    DebugTiming_BeginFrame();
    Clock::now += 20000;
    Display_Clear(0xFF000000u, 1, 1);
    Draw_DebugOverlay();
    VertexBuilder_Flush();
    EXPECT_EQ(whiteIn(Frame(), 0, 0, 128, 32), 0) << "nothing is shown while the overlay is off";
    EXPECT_FLOAT_EQ(DebugOverlay_Fps(), 50.0f);

    DebugTiming_BeginFrame();
    DebugOverlay_SetFlags(DEBUG_OVERLAY_TIMING);
    Display_Clear(0xFF000000u, 1, 1);
    Draw_DebugOverlay();
    VertexBuilder_Flush();
    const std::vector<uint32_t> pixels = Frame();
    Timing_SetBackend(Timing_SystemBackend());
    // "50fps": five glyphs of 11 pixels from x 0, the previous frame's value.
    EXPECT_GT(whiteIn(pixels, 1, 0, 55, 8), 10) << "the glyphs of the line, above the bars";
    EXPECT_EQ(whiteIn(pixels, 56, 0, 64, 8), 0) << "the tabs leave a gap before the counts";
    EXPECT_GT(whiteIn(pixels, 64, 0, 128, 8), 0) << "the texture and batch counts at the second stop";
    EXPECT_EQ(whiteIn(pixels, 2, 22, 128, 32), 0) << "nothing below the bars";
}
