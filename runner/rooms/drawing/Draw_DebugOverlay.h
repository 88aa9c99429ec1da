// The debug overlay, drawn by the runner itself over the finished frame, after the GUI and the
// cursor, in window pixels with (0, 0) at the top-left: the frame-timing bars and the
// frames-per-second line (show_debug_overlay), the hidden information panel with its switches, and
// the audio views. The flags word (runner/graphics/Debug_Timing.h) says what is shown.
//
// The panel opens after a tap sequence: the window is divided into a 10 by 10 grid and the taps
// (left-button releases of mouse device 0) must land in the cells of the opening sequence in
// order, each within its tolerance; any other tap starts the sequence over. With the panel open a
// second sequence shows its switches; its "CLOSE" button hides both. Main thread only.
#pragma once

#include <cstdint>
#include <span>

// One step of a tap sequence: the grid cell and how far off in each direction a tap may land.
struct OverlayTapStep {
    int32_t cellX, cellY, tolerance;
};
// The access codes: the same in every build.
std::span<const OverlayTapStep> DebugOverlay_PanelSequence();
std::span<const OverlayTapStep> DebugOverlay_SwitchSequence();

// A tap at window pixel (x, y) in a window of width by height: advances a sequence, or works the
// panel's buttons.
void DebugOverlay_Tap(int32_t x, int32_t y, int32_t width, int32_t height);
// The frames-per-second value of the last frame (the line shows the one before).
float DebugOverlay_Fps();
// Back to no taps and no value, for a new game.
void DebugOverlay_Reset();

// Closes the frame's timing, reads this frame's tap and draws what the flags word shows.
void Draw_DebugOverlay();
