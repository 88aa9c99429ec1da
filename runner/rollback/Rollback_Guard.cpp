#include "runner/rollback/Rollback_Guard.h"

ManagedObjectGuard& Rollback_Guard() {
    static ManagedObjectGuard guard;
    return guard;
}

void Rollback_ResetGuard() { Rollback_Guard() = ManagedObjectGuard(); }
