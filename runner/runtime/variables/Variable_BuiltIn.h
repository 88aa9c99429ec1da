// The built-in variable registry: the runner's own variables (`x`, `room`, `score` ...), one row
// each, addressed by row index. A variable id below 100000 is such a row index.
//
// Subsystems register their rows at start-up; variable names resolve to a row through the name map
// before they are given member ids, so a script name that is a built-in always reaches the row.
#pragma once

#include <cstdint>

#include "runner/runtime/values/RValue.h"

class ZKObjectBase;

// Reads the variable of instance at array index into result; true when it gave a value.
using BuiltInGetter = bool (*)(ZKObjectBase* instance, int32_t arrayIndex, RValue* result);
// Writes value into the variable of instance at array index; true when it was taken.
using BuiltInSetter = bool (*)(ZKObjectBase* instance, int32_t arrayIndex, RValue* value);

constexpr int32_t BUILTIN_VARIABLE_MAX = 500;

struct BuiltinVariableEntry {
    char* name;  // memory-manager copy of the registered name
    BuiltInGetter getter;
    BuiltInSetter setter;  // null: read-only
    bool canSet;
    const char* summary;  // what it holds, for the built-in reference (the registrar's text); may be null
};

// Appends a row holding a copy of name and maps the name to its index. can-set is kept only with a
// setter: a row without one is read-only whatever the flag says. A full table (500 rows) adds
// nothing and writes "INTERNAL ERROR: Adding too many variables" on the main console. A null or
// empty name adds nothing. Answers the row index, or -1 when nothing was added.
int32_t Variable_RegisterBuiltIn(const char* name, BuiltInGetter getter, BuiltInSetter setter, bool canSet = true);
// The same with what the variable holds, in one line, for the built-in reference (kept, not copied).
int32_t Variable_RegisterBuiltIn(const char* name, const char* summary, BuiltInGetter getter, BuiltInSetter setter,
                                 bool canSet = true);

// A name whose row is reserved (Variable_BuiltInOrder.h) is not appended: its reserved row takes the
// getter and setter in place.
//
// Reserves a row for the name: it reads undefined and is read-only until the name is registered.
int32_t Variable_ReserveBuiltIn(const char* name);
// True for a row that is reserved and not yet registered.
bool Variable_IsReservedBuiltIn(int32_t index);

// The row index of a registered name (case-sensitive); -1 when none.
int32_t Variable_FindBuiltIn(const char* name);
// The row's name; "<unknown built-in variable>" for an index outside the rows.
const char* Variable_BuiltInName(int32_t index);
// The row, or null for an index outside the rows.
const BuiltinVariableEntry* Variable_GetBuiltInRow(int32_t index);
int32_t Variable_BuiltInCount();

// Built-in ids are row indices up to this one; from 10000 up an id is never a built-in.
constexpr int32_t BUILTIN_VARIABLE_ID_LIMIT = 9999;

// The instance built-ins are registered first, then the global ones; the registration table calls
// this between the two, so rows below the mark are instance built-ins. Until it is called every
// registered row counts as an instance built-in.
void Variable_MarkInstanceBuiltIns();
int32_t Variable_InstanceBuiltInMark();
// True for an id that names an instance built-in row.
bool Variable_IsInstanceBuiltIn(int32_t id);

// result becomes unset, then the row's getter fills it; answers the getter's answer. An index
// outside the registered rows (or above 9999) reads nothing and answers false.
bool Variable_GetBuiltIn(ZKObjectBase* instance, int32_t index, int32_t arrayIndex, RValue* result);
// Calls the row's setter and answers its answer; a read-only row or an index outside the rows
// writes nothing and answers false.
bool Variable_SetBuiltIn(ZKObjectBase* instance, int32_t index, int32_t arrayIndex, RValue* value);

// Game end: frees the rows' names and the name map, empties the table, forgets the mark and frees
// the global flag bytes. Tests call it to start from an empty registry.
void Variable_FreeBuiltIns();
