// Per-event object lists and the collision pair table.
//
// For each event kind and sub-kind the step fires, a list of the objects whose (flattened) event
// table holds that event, in ascending index: the step visits only objects that define an event
// and never scans every object. The lists are built before the first room and again whenever
// scripts change an object's events or parent; building also marks the objects that take part in
// collisions and, when the game needs it, fills the table of object pairs joined by collision
// events. Neither runs per step.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// Sub-kinds per kind in the lists.
constexpr int32_t EVENT_LIST_SUB_KINDS = 256;

// Rebuilds every list, then CreateColPairs.
void ObjectLists_Build();
// Rebuilds the lists of one kind for sub-kinds 0 to lastSubKind (counts of the other sub-kinds of
// the kind become 0).
void ObjectLists_BuildKind(int32_t kind, int32_t lastSubKind);
// Sets the collision flag of every object that has a collision event or is named by one and, when
// the game asks for pairs (function classification bit 57, a managed object or a physics object),
// adds each joined pair to the pair table. Prints the "CreateColPairs took ..." line.
void CreateColPairs();
// Game end: frees every list and empties the pair table.
void ObjectLists_Free();

// The objects of list (kind, sub-kind) and how many there are; 0 outside the table.
int32_t ObjectLists_Count(int32_t kind, int32_t subKind);
const int32_t* ObjectLists_Objects(int32_t kind, int32_t subKind);

// The pair table: (larger index << 32) | smaller index, halves unsigned.
bool ColPairs_Contains(int32_t objectA, int32_t objectB);
// Some pair holds the object, with any other.
bool ColPairs_Involves(int32_t object);
int32_t ColPairs_Count();
// Every pair as (smaller index, larger index), in ascending order of the pair's key: an order
// that is the same on every machine.
std::vector<std::pair<int32_t, int32_t>> ColPairs_Sorted();
// The game header's function classification mask (start-up sets it; all bits by default).
void ColPairs_SetClassificationMask(uint64_t mask);
