// The rollback session's built-in variables, all read-only: the simulation frame, the backend's
// confirmed frame (-1 without a session), the last event's code and parameter struct, whether the
// game runs, and the API server: "https://" followed by the command line's "api_env" value.
#pragma once

// Registers their rows; start-up calls it once, after Variable_InitBuiltIns.
void Rollback_RegisterBuiltInVariables();
