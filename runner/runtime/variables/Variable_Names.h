// Variable names and ids: the tables that map member, instance and global variable names to ids
// and ids back to names.
//
// Ids below VARIABLE_ID_INSTANCE_BASE are built-in variable rows (Variable_BuiltIn.h); from it up,
// id - VARIABLE_ID_INSTANCE_BASE is a position in the instance-name list. Global variables are
// numbered by their position in the global variable list. Names and ids are never removed during a
// run, so an id keeps its name. Main thread only.
#pragma once

#include <cstdint>

class ZKObjectBase;

constexpr int32_t VARIABLE_ID_INSTANCE_BASE = 100000;

// Frees the global and instance-name lists and makes them again with the given capacities (count
// 0; a capacity of 0 or less leaves a list empty), and makes a new empty name map. The data-file
// reader calls it with the variable chunk's global count and an instance capacity of
// (chunk size + 7) / 20.
void Variable_InitTables(int32_t globalCapacity, int32_t instanceCapacity);

// The id of a name of the data file's variable list or of the compiled code's variable links: its
// position in the global list, else its id in the name map, else its built-in row, else a new
// instance-name id (registered in the name map). -1 only for a null name.
int32_t Variable_FindAllocName(const char* name);
// The id of a name of an older-format data file: its built-in row, else its position in the legacy
// instance-name list + 100000, appending it when new. -1 only for a null name.
int32_t Variable_FindAllocInstanceName(const char* name);
// The id of a member name, registering it when new: its id in the name map, else its built-in row,
// else the first empty position of the instance-name list (else the end) + 100000. The object is
// not used. -1 only for a null name.
int32_t Variable_GetOrAddId(ZKObjectBase* object, const char* name);
// The name map's id for the name; -1 when absent. Registers nothing.
int32_t Variable_FindId(ZKObjectBase* object, const char* name);
int32_t Variable_FindIdOnly(const char* name);
// A number that changes whenever the name map changes (entries added or replaced, tables freed):
// a cached Variable_FindId answer stays right while it is the same.
uint32_t Variable_NameMapVersion();
// The built-in row when the name is a built-in variable; else, for kinds 0, 1, 2 and 4, the name
// map's id; else -1. Used by the debugger link.
int32_t Variable_FindIdOfKind(const char* name, int32_t kind);
// Enters a copy of the name into the name map with that id (an equal name takes the new id).
void Variable_AddName(const char* name, int32_t id);
// The name of an id: a built-in row's name ("<unknown built-in variable>" without a row), else the
// instance-name list's entry (the legacy list's with the older format), "<unknown variable>" past
// the list or at an empty position.
const char* Variable_GetName(int32_t id);

// Appends a copy of a global variable name at the first empty position of the global list (else
// the end) and answers its position, the global id. -1 for a null name.
int32_t Variable_AddGlobalName(const char* name);
int32_t Variable_GlobalCount();
// The global list's name at a position; null outside the list or at an empty position.
const char* Variable_GlobalName(int32_t index);
int32_t Variable_InstanceNameCount();

// The data-file reader sets this from the header's format version (15 and above: newer). It picks
// which instance-name list Variable_GetName reads. The newer format is assumed until then.
void Variable_SetNewFormat(bool newer);
bool Variable_IsNewFormat();

// Frees every table; the next use starts again from the start state (lists of capacity 8, a name
// map of 128 slots, newer format). The tables otherwise live until the program exits; tests call
// this to start from empty tables.
void Variable_FreeTables();
