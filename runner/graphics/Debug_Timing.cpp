/*
 * Records the frame's timing bars in one shared state, together with the overlay flags and the
 * frame counter. Starting a frame empties the bars and opens "Total" as bar 0; later bars are
 * appended in start order, and a stack of indices tells which one ends next. Closing the frame
 * measures "Total", and ending it lets the next bar start a new frame.
 */
#include "runner/graphics/Debug_Timing.h"

#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/runtime/support/Timing.h"

namespace {

struct TimingState {
    uint32_t flags = 0;
    DebugTimingBar bars[DEBUG_TIMING_MAX_BARS];
    int32_t barCount = 0;
    // A stack with top as its depth. Each push also takes a new bar, so it cannot outgrow the bar
    // array.
    int32_t open[DEBUG_TIMING_MAX_BARS];  // indices into bars
    int32_t top = 0;
    bool begun = false;
    int64_t frameStart = 0;
    uint64_t textureMark = 0, batchMark = 0;
    int32_t frameCounter = 0;
};
TimingState g_timing;

}  // namespace

uint32_t DebugOverlay_Flags() { return g_timing.flags; }
void DebugOverlay_SetFlags(uint32_t flags) { g_timing.flags = flags; }
void DebugOverlay_SetFlag(uint32_t flag, bool on) {
    if (on) {
        g_timing.flags |= flag;
    } else {
        g_timing.flags &= ~flag;
    }
}

void DebugTiming_BeginFrame() {
    TimingState& t = g_timing;
    // Has to be set before "Total" is opened below, because DebugTiming_Begin calls back here
    // while it is false.
    t.begun = true;
    t.top = 0;
    t.frameStart = Timing_GetMicroseconds();
    t.barCount = 0;
    // The draw counters are not reset; the frame's counts are later differences from these marks.
    t.textureMark = DeviceTexture_ChangeCount();
    t.batchMark = VertexBuilder_DrawCount();
    DebugTiming_Begin(TIMING_TOTAL, "Total");
}

void DebugTiming_Begin(uint32_t colour, const char* label) {
    TimingState& t = g_timing;
    if (!t.begun) DebugTiming_BeginFrame();
    if (t.barCount >= DEBUG_TIMING_MAX_BARS) return;
    DebugTimingBar& bar = t.bars[t.barCount];
    bar.start = Timing_GetMicroseconds();
    bar.end = DEBUG_TIMING_OPEN;
    bar.colour = colour;
    bar.label = label;
    t.open[t.top++] = t.barCount++;
}

void DebugTiming_End() {
    TimingState& t = g_timing;
    if (t.top == 0) return;
    t.bars[t.open[--t.top]].end = Timing_GetMicroseconds();
}

bool DebugTiming_Begun() { return g_timing.begun; }

float DebugTiming_CloseFrame() {
    TimingState& t = g_timing;
    if (!t.begun) DebugTiming_BeginFrame();
    // The overlay is drawn inside the frame's "Draw" bar: only "Total" ends here, the bars still
    // open end as their work does.
    DebugTimingBar& total = t.bars[0];
    // DebugTiming_End would close the innermost bar instead, so bar 0 is written directly and the
    // stack is left as it is.
    total.end = Timing_GetMicroseconds();
    const int64_t length = total.end - total.start;
    ++t.frameCounter;
    // A length of 20000 microseconds gives 50. A zero or negative length counts as 1, which avoids
    // dividing by zero.
    return 1000000.0f / float(length > 0 ? length : 1);
}

// Bars, stack and marks stay readable, and bars still open can be ended, until the next bar
// begins.
void DebugTiming_EndFrame() { g_timing.begun = false; }
int64_t DebugTiming_FrameStart() { return g_timing.frameStart; }
int32_t DebugTiming_BarCount() { return g_timing.barCount; }
const DebugTimingBar* DebugTiming_Bars() { return g_timing.bars; }
int32_t DebugTiming_TextureChanges() { return int32_t(DeviceTexture_ChangeCount() - g_timing.textureMark); }
int32_t DebugTiming_Batches() { return int32_t(VertexBuilder_DrawCount() - g_timing.batchMark); }
int32_t DebugTiming_FrameCounter() { return g_timing.frameCounter; }
