// The reporter's state, shared by its files only.
#pragma once

#include <string>

struct ErrorState {
    int tryDepth = 0;
    bool suppressed = false;
    bool suppressedError = false;
    bool errorOccurred = false;
    bool aborting = false;
    std::string lastError;
};

ErrorState& Error_State();
void Error_ResetUnhandledHandler();
