// Step state of the instance subsystem that the instance record reads and sets.
#pragma once

#include <cstdint>

// The motion phase counts its steps; a new instance records the count as its creation step, and
// end-of-path events fire only in motion steps from that one on.
int64_t MotionStepCounter_Get();
void MotionStepCounter_Advance();

// A change of an instance's deactivated state asks for the active and deactivated lists to be
// rebuilt; the list maintenance clears the request once it has done so.
void InstanceListRebuildRequest_Set();
bool InstanceListRebuildRequest_IsSet();
void InstanceListRebuildRequest_Clear();

// Whether the collision tree keeps every instance, not only those whose object takes part in
// collisions.
bool CollisionTree_KeepsAllInstances();
void CollisionTree_SetKeepsAllInstances(bool keep);

// Integer-box mode (the game's collision-compatibility option): boxes are rounded to whole pixels
// and their right and bottom edges are inclusive. Off (float mode) until the game's options say.
bool CollisionMode_IntegerBox();
void CollisionMode_SetIntegerBox(bool on);
