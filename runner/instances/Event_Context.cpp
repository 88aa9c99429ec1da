/*
 * Holds the current event context and hands out event pass numbers counting from 0.
 */
#include "runner/instances/Event_Context.h"

EventContext CurrentEventContext;

namespace {
int64_t g_passCounter = 0;
}  // namespace

int64_t EventPass_Counter() { return g_passCounter; }
int64_t EventPass_Take() { return g_passCounter++; }
