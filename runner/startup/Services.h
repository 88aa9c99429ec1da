// The neighbours start-up calls through a table: the window and the graphics device (start-up
// installs them), and a reader for chunks the data-file reader hands on (none today: every chunk
// it knows has its own reader, and an unknown one is reported). Each step is named; the null back end does nothing and, when a recording is on, appends the step's name to
// it, so tests read the order in which start-up and shut-down asked for them. A step that would
// answer something answers visibly neutral: a window that is "not made", a chunk that has
// "no loader yet".
//
// When a subsystem lands, it takes over its steps by installing its own function in the table.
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
