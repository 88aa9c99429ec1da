// What the rollback session tells the variable layer: while it guards managed objects, writes to
// the variables of managed instances are checked (Variable_Access.h). The session itself sets the
// guard; until one runs, nothing is guarded.
#pragma once

#include <cstdint>

struct ManagedObjectGuard {
    bool guarding = false;         // a session guards managed objects
    int32_t readOnly = 0;          // writes are refused while this is above 0
    const char* reason = "No error";  // why writes are refused (not owned; static text)
};

ManagedObjectGuard& Rollback_Guard();
// Back to the start state; tests call it between cases.
void Rollback_ResetGuard();
