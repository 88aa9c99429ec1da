// Bringing saved instances back in place in the running room (a rollback state's restore): each is
// taken out of what its saved state changes, given that state, and put back, and a saved instance
// that no longer exists is made again under its id. The reading of each saved state is the
// caller's (InstanceRestoreSource); the order rules are this floor's:
//
//   1. An instance leaves the collision tree under the box it is stored by before its state
//      changes, and is queued to go back in under its restored box once the state is applied.
//   2. The room counts the instances waiting for a deferred destroy: a restored flag word that
//      brings one back from waiting, or puts one to waiting, changes the count.
//   3. An instance that is on a layer stays on it, and its layer id names that layer again; one on
//      none goes onto its saved layer when the room has it.
//   4. An instance made again enters the room's lists, the id table, a layer and the collision tree
//      as a copy does. Entering the list takes its depth as its sort depth: the saved sort depth
//      is given back for step 5.
//   5. Last, the restored instances stand in the room's list in their saved order under their
//      saved sort depths (the list is kept in ascending sort depth, and the saved order is one such
//      order). All leave the list before any goes back, so each is placed among instances that are
//      in order; one whose depth differs from its sort depth is queued for the depth re-sort.
//
// Main thread only; no script runs while a restore goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runner/instances/Instance_SavedState.h"

struct CRoom;

// Reads one saved instance's state (its built-in fields through InstanceFields_Apply, then its
// variables) into an instance.
class InstanceRestoreSource {
public:
    virtual ~InstanceRestoreSource() = default;
    // The saved instance at this position (in saved order) into the instance: restored in place
    // (InstanceBinding::None), or, for one made again, bound to its saved object (FlagsThenObject).
    virtual void Read(size_t position, CInstance* instance, InstanceBinding binding) = 0;
};

// The room's count of instances waiting for a deferred destroy, after an instance's flag word went
// from before to after.
void Instance_CountDeferredChange(uint32_t before, uint32_t after);

// Restores the saved instances in saved order. order holds, per position, the live instance of
// the saved id (ids[position]), or null where one must be made again; the made ones are filled
// in. Answers how many were made again, or -1 when one was to be made without a room to enter it
// in (the restore stops there, before the list is put in order).
int32_t Instance_RestoreSaved(CRoom* room, const std::vector<int32_t>& ids, std::vector<CInstance*>& order,
                              InstanceRestoreSource& source);
