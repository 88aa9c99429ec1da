// The room tables: the templates read from the ROOM chunk or made by scripts, their names, the
// working copies in which rooms run, and the room order read from GEN8, with the lookups over them
// and the script operations that add, duplicate and assign rooms.
//
// Templates live from load (or creation) to shut-down; a template replaced by room_assign stays
// alive until shut-down, since working copies made from it share its creation code and stored
// lists. Room switching (room start and end with their event orders) is Room_Switch.h.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Names.h"

struct DataImage;

void Room_Init();
// Reads the ROOM chunk; false (with the fault recorded) when a slot or a record is bad.
bool Room_Load(const DataImage& image, uint64_t data, uint32_t length, int32_t formatVersion);
// Reads the room order from the GEN8 chunk data at the offsets its format version gives.
bool RoomOrder_Load(const DataImage& image, uint64_t gen8Data, uint32_t gen8Length);

// The template; null for an index out of range or an empty slot.
CRoom* Room_Get(int32_t index);
bool Room_Exists(int32_t index);
// First index of an existing room whose name equals the text exactly (case-sensitive); -1 none.
int32_t Room_Find(const char* name);
int32_t Room_GetCount();
int32_t Room_CountFilled();

const std::vector<int32_t>& RoomOrder();
int32_t RoomOrder_First();
int32_t RoomOrder_Last();
int32_t RoomOrder_Next(int32_t room);
int32_t Room_Previous(int32_t room);

// A new empty room "__newroom<index>"; its index.
int32_t Room_Add();
// A new copy of the source (its stored instances are not made; live ones it holds are copied and
// wait in the copy); its index, -1 when the source is missing.
int32_t Room_Duplicate(int32_t source);
// The target slot gets a fresh copy of the source; false unless both exist.
bool Room_Assign(int32_t target, int32_t source);
enum class CopyReset { No, Yes };
enum class CopyInstances { No, Yes };
// Copies the source into the target: settings, backgrounds, views, layers, stored lists and, when
// asked, the instances and tiles of the stored lists; then the source's live instances, each copied
// whole into a new instance of the target (active ones by depth, deactivated ones appended). A
// source instance whose id the target already holds is not copied, so a room never holds two
// instances of one id. The copies enter the id table and their objects' lists only when the
// target's instances are made (a room about to run); otherwise they wait in the target as a
// persistent room's instances wait between visits.
void Room_CopyFrom(CRoom* target, const CRoom* source, CopyReset reset, CopyInstances instances);

// The working copy of a room index (null when none); made on demand by Room_MakeWorkingCopy.
CRoom* Room_WorkingCopy(int32_t index);
CRoom* Room_MakeWorkingCopy(int32_t index);

// Makes the room the one that runs (Room_Current, runner/instances/Room_InstanceList.h); null
// between rooms.
void Common_SetCurrentRoom(CRoom* room);
// Used while a room is released, so that what it runs sees it as current.
void Room_SetCurrentForRelease(CRoom* room);


// Destroys the working copy of a room index (its instances get their CleanUp event); the slot is
// empty afterwards, so the next start rebuilds the room from its template.
void Room_DropWorkingCopy(int32_t index);
// Game load: drops every working copy (no room is current afterwards), then makes the table hold
// count slots, all empty.
void Room_DropAllWorkingCopies(int32_t count);
// Game load: a new empty working copy in the slot, named as its template, for a saved room to be
// read into; null when the index names no room.
CRoom* Room_MakeEmptyWorkingCopy(int32_t index);
// Releases the working copies' instances (shut-down, before the object records go).
void Room_DeleteInstances();
void Room_FreeAll();
