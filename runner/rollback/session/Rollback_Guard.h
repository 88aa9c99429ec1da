// The managed-object guard of the rollback session: while it guards managed objects, writes to the
// variables of managed instances are checked, queries walk managed objects instead of the
// collision tree, and (with deferral on) destroying a managed instance only marks it, stamped
// with the session's frame, until that frame is confirmed (the record is the instances',
// Instance_UpHooks.h). The session sets it; until one runs, nothing is guarded.
#pragma once

#include <cstdint>

#include "runner/instances/Instance_UpHooks.h"

ManagedObjectGuard& Rollback_Guard();
// Back to the start state; tests call it between cases.
void Rollback_ResetGuard();
// The rollback game is entered (rollback_create_game, rollback_join_game) or left: managed objects
// are guarded, and the collision tree is rebuilt for the mode.
void Rollback_SetGameMode(bool on);
// Deferred destruction of managed instances.
void Rollback_SetDeferDestroy(bool on);
// The frame stamped on deferred destroys, and the confirmed frame up to which they are carried out.
void Rollback_SetFrame(int64_t frame);
void Rollback_SetConfirmedFrame(int64_t frame);
