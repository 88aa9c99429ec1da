/*
 * Keeps one replaceable handler that pumping calls; installing another hands back the old one for
 * restoring.
 */
#include "runner/startup/Run_Pump.h"

namespace {
Run_PumpHandler g_pumpHandler = nullptr;
}

void Run_PumpMessages() {
    if (g_pumpHandler) g_pumpHandler();
}

Run_PumpHandler Run_SetPumpHandler(Run_PumpHandler handler) {
    const Run_PumpHandler previous = g_pumpHandler;
    g_pumpHandler = handler;
    return previous;
}
