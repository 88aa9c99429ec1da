// Moves built on the place tests: stepping into contact or out of overlap, bouncing, snapping to a
// grid, wrapping round the room and heading for a point.
//
// Directions are degrees (counter-clockwise, 0 to the right, y down), distances pixels. The free test
// of a move is Instance_PlaceFree (solid instances only) or, against all, Instance_PlaceEmpty over
// every instance. Each move but Instance_MoveTowardsPoint reports "current self is not an instance"
// and does nothing when self is a struct or other non-instance. Main thread only.
#pragma once

#include <cstdint>

class ZKObjectBase;

enum class MoveAgainst : uint8_t { Solid, All };

// Steps one pixel at a time in the direction while the next step is free, at most maxDistance steps
// (rounded, halves to even; 1000 when it is 0 or less). Nothing when self is not free where it
// stands, or the direction is not finite.
void Instance_MoveContact(ZKObjectBase* self, float direction, float maxDistance, MoveAgainst against);
// Steps one pixel at a time in the direction until self is free, at most the same number of steps.
// Nothing when self is free where it stands, or the direction is not finite.
void Instance_MoveOutside(ZKObjectBase* self, float direction, float maxDistance, MoveAgainst against);
// Reverses or reflects the motion against what blocks it; advanced probes the directions round the
// current one in 10-degree steps. A self that is not free where it stands goes back to its previous
// position first.
void Instance_MoveBounce(ZKObjectBase* self, bool advanced, MoveAgainst against);
// Rounds x to the nearest multiple of hsnap and y of vsnap (halves to even); a snap of 0 or less
// leaves its axis.
void Instance_MoveSnap(ZKObjectBase* self, float hsnap, float vsnap);
// Sets the motion towards (px, py) at the given speed (direction points there even at speed 0).
void Instance_MoveTowardsPoint(ZKObjectBase* self, float px, float py, float speed);
// Wraps self round the current room: past one edge by more than margin, it comes in at the other.
// Nothing without a room or when the room's size cannot be told.
void Instance_MoveWrap(ZKObjectBase* self, bool horizontal, bool vertical, float margin);
// Moves self to a random position in the current room where it is free of solid instances, the
// whole box inside the room when it has a mask sprite; positions are floored to multiples of a
// snap above 0. Up to 100 tries; after that self stays. Nothing without a room.
void Instance_MoveRandom(ZKObjectBase* self, int32_t hsnap, int32_t vsnap);
