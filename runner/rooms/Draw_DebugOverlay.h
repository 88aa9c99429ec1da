// The debug overlay: the displays chosen by the audio debug flag word (the AL source list, the
// selected sync group), drawn in window pixels over the finished frame, after the GUI and the
// cursor. Main thread only.
#pragma once

// Nothing when no display is switched on.
void Draw_DebugOverlay();
