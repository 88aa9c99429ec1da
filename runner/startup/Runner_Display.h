// The graphics device as start-up makes it: on the game window when there is a desktop, on an
// off-screen GL context otherwise, and the frame loop's display hooks pointed at it. Headless runs
// make no device and leave the hooks neutral.
#pragma once

#include <cstdint>

#include "runner/graphics/Display_Device.h"

// Makes the device at the window's client size (the given size without a window) and installs the
// frame hooks. False, with the reason on the output console, when no device can be made.
bool Runner_InitDisplay(int32_t width, int32_t height, uint32_t optionFlags);
// Without a desktop the device will be off-screen GL, whose driver takes longer to set up than the
// rest of start-up: this starts making its context now, on a thread of its own, for
// Runner_InitDisplay to take. Does nothing with a device factory of a test in place.
void Runner_PrepareDisplayEarly();
// Releases the device and puts the display hooks back to neutral; the window must still exist.
void Runner_ShutdownDisplay();
// Tests put a device factory of their own in place of the GL one; an empty one restores it.
void Runner_SetDeviceFactory(GpuDeviceFactory factory);
// Called after each present (benchmarks time the first one); null for none.
void Runner_SetPresentObserver(void (*observer)());
