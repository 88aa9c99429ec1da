/*
 * Keeps one guard record in a function-local static, which the setters here change in place;
 * switching the game mode also rebuilds the collision tree.
 */
#include "runner/rollback/session/Rollback_Guard.h"

#include "runner/instances/collision/Collision_Room.h"
#include "runner/rollback/session/Rollback_Frame.h"

ManagedObjectGuard& Rollback_Guard() {
    static ManagedObjectGuard guard;
    return guard;
}

void Rollback_ResetGuard() { Rollback_Guard() = ManagedObjectGuard(); }

void Rollback_SetGameMode(bool on) {
    // An unchanged mode returns early, so the tree is rebuilt only on a real switch.
    if (Rollback_Guard().guarding == on) return;
    Rollback_Guard().guarding = on;
    if (Room_CurrentCollisions() != nullptr) CollisionTree_Rebuild(true);
}

void Rollback_SetDeferDestroy(bool on) {
    ManagedObjectGuard& guard = Rollback_Guard();
    guard.deferDestroy = on;
    // Without deferral nothing is held back.
    if (!on) guard.confirmedFrame = INT64_MAX;
}

void Rollback_SetFrame(int64_t frame) { Rollback_Guard().frame = frame; }

void Rollback_SetConfirmedFrame(int64_t frame) {
    // Ignored without deferral, so INT64_MAX stays in place.
    if (Rollback_Guard().deferDestroy) Rollback_Guard().confirmedFrame = frame;
}
