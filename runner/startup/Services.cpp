/*
 * Keeps a replaceable table of function pointers and an in-memory list of step names. The default
 * back ends make nothing: the window and graphics ones note that they ran and answer true, so a
 * caller that checks the result carries on.
 */
#include "runner/startup/Services.h"

#include <cstdio>

namespace {
bool g_recording = false;
std::vector<std::string> g_recorded;

bool NullCreateWindow(int32_t, int32_t, uint32_t) {
    Services_Note("window: not made (no window layer yet)");
    return true;
}
bool NullInitGraphics(int32_t, int32_t, uint32_t) {
    Services_Note("graphics: no device yet");
    return true;
}
void NullLoadChunk(const char* tag, const uint8_t*, uint32_t) {
    char step[48];
    // The precision stops at four characters, so a tag pointing into raw chunk bytes needs no
    // terminator.
    std::snprintf(step, sizeof step, "%.4s: no loader yet", tag);
    Services_Note(step);
}

RunnerServices NullServices() {
    return RunnerServices{NullCreateWindow, NullInitGraphics, NullLoadChunk};
}
RunnerServices g_services = NullServices();
}  // namespace

void Services_Note(const char* step) {
    if (g_recording) g_recorded.emplace_back(step);
}

void Services_Record(bool on) {
    g_recording = on;
    // Stopping keeps the list, so the steps can still be read afterwards.
    if (on) g_recorded.clear();
}

const std::vector<std::string>& Services_Recorded() { return g_recorded; }

RunnerServices& Runner_Services() { return g_services; }
void Runner_ResetServices() { g_services = NullServices(); }
