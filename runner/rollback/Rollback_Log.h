// The networking layer's own log and its report of broken invariants.
//
// The log is off unless the environment variable "rollback_log" is set (to a non-zero number or
// to "true" in any case); "rollback_log_file" sends it to "log-<pid>.log" in the current directory
// instead of standard output. Each line starts with the seconds and milliseconds since the first.
//
// A broken invariant is a caller's fault, and with a peer behind the caller it may be hostile
// input: the report names the condition on the debug console and the call refuses, the process
// carries on. ROLLBACK_CHECK(condition) is true when the condition holds, and reports otherwise.
#pragma once

#include <cstdint>

// True when the variable exists and reads as a non-zero number or as "true" in any case.
bool EnvFlag(const char* name);
// The variable as a decimal number; 0 when it does not exist.
int32_t EnvInt(const char* name);

void RollbackLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void RollbackAssert(const char* condition, const char* file, int32_t line);

#define ROLLBACK_CHECK(condition) ((condition) || (RollbackAssert(#condition, __FILE__, __LINE__), false))
