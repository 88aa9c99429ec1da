// The reporter's state, shared by its files only.
#pragma once

#include <cstdint>
#include <string>

struct ErrorState {
    int tryDepth = 0;
    bool suppressed = false;
    bool suppressedError = false;
    bool errorOccurred = false;
    bool aborting = false;
    uint32_t reportCount = 0;  // every report, suppressed ones too
    std::string lastError;
};

ErrorState& Error_State();
void Error_ResetUnhandledHandler();
