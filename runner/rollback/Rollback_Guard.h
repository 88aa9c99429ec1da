// The managed-object guard of the rollback session: while it guards managed objects, writes to the
// variables of managed instances are checked (the record is the instances', Instance_UpHooks.h).
// The session itself sets the guard; until one runs, nothing is guarded.
#pragma once

#include "runner/instances/Instance_UpHooks.h"

ManagedObjectGuard& Rollback_Guard();
// Back to the start state; tests call it between cases.
void Rollback_ResetGuard();
// Lets the instances' variable writes read this guard.
void Rollback_InstallHooks();
