/*
 * Keeps one guard record for the whole process; a reset overwrites it in place, so pointers to it
 * stay valid.
 */
#include "runner/rollback/Rollback_Guard.h"

ManagedObjectGuard& Rollback_Guard() {
    static ManagedObjectGuard guard;
    return guard;
}

void Rollback_ResetGuard() { Rollback_Guard() = ManagedObjectGuard(); }

void Rollback_InstallHooks() { Instance_UpHooks().managedObjectGuard = &Rollback_Guard(); }
