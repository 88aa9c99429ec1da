/*
 * Walks a table of shut-down steps, copying each into a shared list while recording is on.
 */
#include "runner/runtime/support/Shutdown_Steps.h"

namespace {
bool g_recording = false;
std::vector<ShutdownStep> g_recorded;
}  // namespace

void Shutdown_Run(std::span<const ShutdownStep> steps) {
    for (const ShutdownStep& step : steps) {
        if (g_recording) g_recorded.push_back(step);
        step.run();
    }
}

void Shutdown_Record(bool on) {
    g_recording = on;
    // Stopping keeps the list, so it can be read afterwards.
    if (on) g_recorded.clear();
}

const std::vector<ShutdownStep>& Shutdown_Recorded() { return g_recorded; }
