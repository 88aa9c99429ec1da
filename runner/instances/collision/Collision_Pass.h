// The collision pass: once a step, in rooms without a physics world, every instance that moved or
// changed queries the collision tree, and each pair of overlapping instances whose objects have a
// collision event for one another gets its events: A's event with B as other, then B's with A.
//
// Per pass: the tree's update queue is processed; the check queue is gathered into pairs
// (Collision_Pairs.h: one pair per two instances, whichever queried first); then each pair, in the
// order found, is handled:
//  - nothing when the two no longer overlap (boxes as they stand, not recomputed) or either is
//    deactivated;
//  - B is queued to query in the next pass;
//  - when either is solid both go back to their previous positions (and previous path positions)
//    before the events;
//  - the two events;
//  - when either is solid (asked again: the events may change it) both advance along their paths
//    and by their speeds, and when they then overlap (their boxes as last computed) both go back
//    again.
// The events run with the room's own guards; they may make, destroy, move or deactivate instances.
// Made ones query in the next pass; destroyed ones stay marked until the room removes them, and
// the overlap test refuses them, so later pairs with them do nothing; one that is freed outright
// while the pass runs leaves the pass's pairs first. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class CInstance;

// The pass on the running room (nothing without one).
void HandleCollision();

// The pass no longer reaches the instance (its release calls this).
void CollisionPass_Forget(CInstance* instance);

// The pairs the last pass handled, and the room it keeps for them (tests).
int32_t CollisionPass_LastPairCount();
size_t CollisionPass_PairCapacity();
