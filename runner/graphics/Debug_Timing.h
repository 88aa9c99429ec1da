// The debug overlay's shared facts below the floors that draw it: the overlay flags word, and the
// frame-timing bars that the main loop's phases and text drawing open and the overlay draws.
//
// A bar is a labelled stretch of the frame [start, end] in microseconds on the runner's clock.
// Bars nest: Begin pushes, End closes the innermost. The frame's first bar is "Total", opened when
// the device begins a frame and closed when the overlay is drawn; its length gives the overlay's
// frames-per-second value. At most DEBUG_TIMING_MAX_BARS bars a frame: later ones are not kept.
// Main thread only.
#pragma once

#include <cstdint>

// The overlay flags word: which debug views are shown.
constexpr uint32_t DEBUG_OVERLAY_PANEL = 0x01;       // the information panel
constexpr uint32_t DEBUG_OVERLAY_TIMING = 0x02;      // the timing bars and the frames-per-second line
constexpr uint32_t DEBUG_OVERLAY_SWITCHES = 0x08;    // the panel's switches
constexpr uint32_t DEBUG_OVERLAY_AUDIO = 0x10;       // the audio source view
constexpr uint32_t DEBUG_OVERLAY_SYNC_GROUP = 0x20;  // the audio sync-group view
constexpr uint32_t DEBUG_OVERLAY_TEXTURE_GROUPS = 0x80;
uint32_t DebugOverlay_Flags();
void DebugOverlay_SetFlags(uint32_t flags);
void DebugOverlay_SetFlag(uint32_t flag, bool on);

constexpr int32_t DEBUG_TIMING_MAX_BARS = 1024;
// 1/15 s of frame time spans the drawing width.
constexpr float DEBUG_TIMING_BAR_SCALE_US = 66666.664f;

// The colours of the bars (0xAARRGGBB).
constexpr uint32_t TIMING_TOTAL = 0xFF000080;
constexpr uint32_t TIMING_GARBAGE = 0xFFFF0000;
constexpr uint32_t TIMING_IO = 0xFF00FF00;
constexpr uint32_t TIMING_DRAW = 0xFF00FFFF;
constexpr uint32_t TIMING_SCROLL = 0xFF008080;
constexpr uint32_t TIMING_UPDATE = 0xFF0000FF;
constexpr uint32_t TIMING_WAIT = 0xFF804040;
constexpr uint32_t TIMING_TEXT = 0x00FFFF00;

// The end of a bar not closed yet.
constexpr int64_t DEBUG_TIMING_OPEN = INT64_MIN;

struct DebugTimingBar {
    int64_t start = 0;
    int64_t end = 0;
    uint32_t colour = 0;
    const char* label = "";
};

// The device began a frame: bars emptied, the draw counters' marks taken, "Total" opened.
void DebugTiming_BeginFrame();
void DebugTiming_Begin(uint32_t colour, const char* label);
void DebugTiming_End();
bool DebugTiming_Begun();
// Closes the "Total" bar and takes the frames-per-second value from it; advances the frame
// counter. Answers the new value.
float DebugTiming_CloseFrame();
// The overlay is drawn: the next bar starts a new frame.
void DebugTiming_EndFrame();
int64_t DebugTiming_FrameStart();
int32_t DebugTiming_BarCount();
const DebugTimingBar* DebugTiming_Bars();
// Texture changes and batches drawn since the frame began.
int32_t DebugTiming_TextureChanges();
int32_t DebugTiming_Batches();
// The runner's frame counter: one a drawn overlay frame.
int32_t DebugTiming_FrameCounter();

// A bar around one stretch of work; kept only while the bars are shown, so that a site on a hot
// path (every text drawn) costs one test otherwise.
class TimingBar {
public:
    TimingBar(uint32_t colour, const char* label) : m_open((DebugOverlay_Flags() & DEBUG_OVERLAY_TIMING) != 0) {
        if (m_open) DebugTiming_Begin(colour, label);
    }
    ~TimingBar() {
        if (m_open) DebugTiming_End();
    }
    TimingBar(const TimingBar&) = delete;
    TimingBar& operator=(const TimingBar&) = delete;

private:
    bool m_open;
};
