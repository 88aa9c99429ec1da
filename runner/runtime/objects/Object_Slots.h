// The global object table: every live collected object has a slot in it, and the collector walks
// it to find what to sweep.
//
// Free slots are found through a stack of free indices first (fresh indices come off it lowest
// first), then by a linear scan from a hint. Objects made while a collection is in progress never
// get a slot inside the range that collection covers.
#pragma once

#include <cstdint>

class ZKObjectBase;

constexpr int32_t OBJECT_SLOTS_START_CAPACITY = 128;

// Stores the object in a free slot, records the slot in the object and answers it. The table
// grows by half (plus the collecting range) when the slots outside the collecting range run out.
int32_t ObjectSlots_Alloc(ZKObjectBase* object);
// Empties the object's slot (nothing when it has none) and sets the object's slot to -1.
void ObjectSlots_Release(ZKObjectBase* object);
// ObjectSlots_Release of each of count objects, in one call: the sweep frees objects by the word.
void ObjectSlots_ReleaseMany(ZKObjectBase* const* objects, int32_t count);
// The object in a slot; null for a free slot or an index outside the table.
ZKObjectBase* ObjectSlots_Get(int32_t slot);
// The table itself, ObjectSlots_Capacity() entries, for the collector's walks over it. Valid until
// the next object is made (the table may grow then).
ZKObjectBase* const* ObjectSlots_Table();
// Puts an object into a free slot (compaction moves objects down); false when the slot is taken
// or outside the table.
bool ObjectSlots_Move(ZKObjectBase* object, int32_t slot);
// The table for compaction, which moves objects down inside it itself: the walk has made the
// checks of ObjectSlots_Move already, and it moves every survivor above the first free slot. A move
// leaves the live count alone, and the caller tells the referenced sets (GC_ObjectSlotMoved).
// Valid as ObjectSlots_Table() is.
ZKObjectBase** ObjectSlots_TableForMoves();
int32_t ObjectSlots_Capacity();
int32_t ObjectSlots_LiveCount();
int32_t ObjectSlots_FreeStackCount();
// After compaction the free stack no longer describes the table: free slots are found by scanning.
void ObjectSlots_ClearFreeStack();
// The slots [begin, end) are all taken: a scan for a free slot that would start inside them starts
// at end instead, and finds the same slot without reading them.
void ObjectSlots_SkipTakenRun(int32_t begin, int32_t end);

// Back to the start state (128 empty slots). Objects still in the table are forgotten, not freed;
// tests call it between cases.
void ObjectSlots_ResetForTest();
