// The reporter's state, shared by its files only.
#pragma once

#include <cstdint>
#include <string>

// The process's exit code after a fatal error or an unhandled exception without a handler.
constexpr int32_t ERROR_EXIT_CODE = 1;

struct ErrorState {
    int tryDepth = 0;
    bool suppressed = false;
    bool suppressedError = false;
    bool errorOccurred = false;
    bool aborting = false;
    bool unhandledEnding = false;  // an unhandled exception ended the game
    uint32_t reportCount = 0;  // every report, suppressed ones too
    std::string lastError;
};

ErrorState& Error_State();
void Error_ResetUnhandledHandler();
