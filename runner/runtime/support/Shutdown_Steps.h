// A floor's shut-down as a table of steps, each naming what it lets go of beside the call that does
// it. Each floor keeps its own table (<Floor>_Shutdown, beside its <Floor>_InstallHooks) with the
// reasons for its order; start-up runs the floors' shut-downs as steps of its own, top-down.
//
// A recording, when on, keeps every step in the order it ran, the call with its name, so a test
// reads the order the calls ran in rather than notes that could drift from them. Main thread only.
#pragma once

#include <span>
#include <vector>

struct ShutdownStep {
    const char* what;  // what the step lets go of, as the recording names it
    void (*run)();
};

// Runs the steps in order, noting each in the recording first.
void Shutdown_Run(std::span<const ShutdownStep> steps);
// Starts (clearing) or stops the recording; the steps that ran, in order.
void Shutdown_Record(bool on);
const std::vector<ShutdownStep>& Shutdown_Recorded();
