// The neighbours start-up calls through a table: the window and the graphics device (start-up
// puts its own in at early initialisation; tests put stand-ins), and a reader for chunks the
// data-file reader hands on (none today: every chunk it knows has its own reader, and an unknown
// one is reported). The null back ends answer visibly neutral, a window that is "not made", a chunk
// that has "no loader yet", and note that they ran.
//
// Start-up notes its steps here; with a recording on, the notes are kept in order, so tests read
// the order start-up asked for things in. Shut-down's steps are recorded with their calls by
// runner/runtime/support/Shutdown_Steps.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Notes a step (a no-op unless a recording is on).
void Services_Note(const char* step);
// Starts (clearing) or stops a recording; the recorded steps in call order.
void Services_Record(bool on);
const std::vector<std::string>& Services_Recorded();

struct RunnerServices {
    // The window and the graphics device; headless runs make neither.
    bool (*createWindow)(int32_t width, int32_t height, uint32_t optionFlags);
    bool (*initGraphics)(int32_t width, int32_t height, uint32_t optionFlags);
    // A chunk the data-file reader hands on instead of reading it: (tag, data, length).
    void (*loadChunk)(const char* tag, const uint8_t* data, uint32_t length);
};

// The table start-up calls through; every entry starts at its null back end.
RunnerServices& Runner_Services();
void Runner_ResetServices();
