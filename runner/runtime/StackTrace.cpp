/*
 * Defines the shared StackTraceFrame pointer, which is null at the start.
 */
#include "runner/runtime/StackTrace.h"

StackTraceFrame* StackTraceHead = nullptr;
