// The rollback floor's door: what the session puts into the instances' hook table, and the
// floor's shut-down.
#include "runner/rollback/Rollback_Floor.h"

#include "runner/rollback/session/Rollback_Frame.h"
#include "runner/rollback/session/Rollback_Guard.h"
#include "runner/runtime/support/Shutdown_Steps.h"

void Rollback_InstallHooks() { Instance_UpHooks().managedObjectGuard = &Rollback_Guard(); }

void Rollback_Shutdown() {
    static constexpr ShutdownStep STEPS[] = {
        // A session still open ends with the game, before the rooms free the instances it holds.
        {"rollback session", Rollback_GameEnd},
    };
    Shutdown_Run(STEPS);
}
