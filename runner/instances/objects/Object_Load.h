// The object chunk (OBJT) into the object table, and the passes that resolve inheritance once, at
// load: every object's event table gets the events it inherits from its ancestors (the nearest
// ancestor's wins, the object's own are never replaced), then collision events naming an object
// are extended to that object's descendants. After them, the event that runs for an instance is
// one lookup in its object's table (Object_Class.h).
//
// Refused at load, with a line naming the object: a parent index outside the table (other than
// -1), a parent chain that loops, and (once the code entries are known, Object_BindCode) an event
// naming a code entry the data file does not have.
#pragma once

#include <cstdint>

struct DataImage;

// Empties the object table (records, count, the internal object and the managed flag).
void Object_InitTable();
// Reads every entry, links parents, resolves inheritance and adds the internal object (index n
// for a chunk of n entries; the count becomes n + 1). Prints "Collision Event
// time(microsecs)=%ld\n". False, with the fault or a line saying why, on bad data.
bool Object_Load(const DataImage& image, uint64_t data, uint32_t length, int32_t formatVersion);
// Links the compiled code: makes each event's code entry. False, with a line naming the object and
// the event, when an event names a code entry outside the codeEntryCount entries of the file.
bool Object_BindCode(int32_t codeEntryCount);
// "Preparing %d objects:\n" on the debug console; true.
bool Object_Prepare();

// The index of the internal object (the object of instances the runner makes to run code), -1
// before loading.
int32_t Object_InternalIndex();
// True when the chunk marked some object managed.
bool Object_SomeManaged();
// Collision-event extension of one object (Object_Load runs it for every object).
void Object_InheritCollisionEvents(int32_t objectIndex);

// The code index of the event that runs for an instance of the object; -1 when none.
int32_t Object_EventCode(int32_t objectIndex, int32_t kind, int32_t subKind);
