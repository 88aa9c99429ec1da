// The rollback session's built-in variables. No session can be made yet, so they read as the
// context does without one: frame 0, no confirmed frame (-1), event 0 with no parameter, not
// running, and the API server "https://" followed by the command line's "api_env" value (nothing
// when it has none).
#pragma once

#include <string>

// Registers their rows; start-up calls it once, after Variable_InitBuiltIns.
void Rollback_RegisterBuiltInVariables();
// The "api_env" value of the command line; start-up gives it.
void Rollback_SetApiHost(const std::string& host);
