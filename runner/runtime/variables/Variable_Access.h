// Reading and writing script variables by variable id on a target: a struct or instance, an
// instance id, an object index, or one of the special targets (-1 self, -2 other, -3 all,
// -4 noone, -5 global). Which instances a target names the instance subsystem answers through the
// runtime's hooks (Runtime_Hooks.h).
//
// arrayIndex ARRAY_INDEX_WHOLE (Array_Access.h) reads or writes the whole value; any other index
// an element. writeMode and mayGrow are passed on to Variable_AccessArrayElement: in write mode a
// read hands out the element's place (a ptr value) so compiled code can index further into it.
// The accessors keep the variable holder set while they work on a slot. Main thread only.
//
// Built-in variables: on an instance, an id below the instance built-in mark (Variable_BuiltIn.h)
// goes to the row's getter or setter instead of a member.
#pragma once

#include <cstdint>

#include "runner/runtime/values/RValue.h"

class ZKObjectBase;

// A list of objects gathered before a pass over them (a write or a with-block), so the pass
// (built-in setters among it) cannot disturb the walk. The instance hooks fill it.
struct ObjectSnapshot {
    ZKObjectBase** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    ObjectSnapshot() = default;
    ~ObjectSnapshot();
    ObjectSnapshot(const ObjectSnapshot&) = delete;
    ObjectSnapshot& operator=(const ObjectSnapshot&) = delete;
    void Append(ZKObjectBase* object);
};

// ---- reads ----

// result becomes unset, then: an instance built-in reads through its getter; otherwise the
// object's own member, else the nearest member up its prototype chain. Neither: in read mode
// false; in write mode a new own member holding an empty array. Answers false also when the
// element access fails (the index error record says why).
bool Variable_GetOnObject(ZKObjectBase* object, int32_t id, int32_t arrayIndex, RValue* result, bool writeMode = false,
                          bool mayGrow = false);
// By target: -3 every active instance of the room (true when any had the variable; the last
// one's value stays), -5 the global struct, -4 undefined (true), an instance id that instance, an
// object index its first active instance; a missing or deleted instance, or an object without
// active instances, gives true with result unchanged. Other negative targets give false. On
// false it reports the index error, the missing instance or "Variable Get %d (%d, %d)".
bool Variable_GetOnId(int32_t target, int32_t id, int32_t arrayIndex, RValue* result, bool writeMode = false,
                      bool mayGrow = false);
// The first matching object only (-3 the room's first active instance, -5 the global struct, an
// instance id its live instance, an object index its first active instance); nothing found sets
// the not-found flag and gives false. Reports nothing.
bool Variable_GetOnIdFirst(int32_t target, int32_t id, int32_t arrayIndex, RValue* result, bool writeMode = false,
                           bool mayGrow = false);
// Variable_GetOnIdFirst with error reports.
bool Variable_GetOnIdChecked(int32_t target, int32_t id, int32_t arrayIndex, RValue* result, bool writeMode = false,
                             bool mayGrow = false);
// A number target (real, int32, int64, bool, ref): Variable_GetOnIdChecked of its int32; a struct
// or instance: Variable_GetOnObject in read mode; any other value: false, nothing read.
bool Variable_GetOnTarget(const RValue* target, int32_t id, int32_t arrayIndex, RValue* result);
// A struct or instance: Variable_GetOnObject, reporting a failure; any other value:
// Variable_GetOnId of its int32 (which reports its own failures).
bool Variable_GetOnTargetChecked(const RValue* target, int32_t id, int32_t arrayIndex, RValue* result,
                                 bool writeMode = false, bool mayGrow = false);

// Set when a lookup found no instance for its target (Variable_GetOnIdFirst,
// Variable_ObjectNameForMessage); the reports read it.
bool Variable_NotFound();
void Variable_ClearNotFound();

// The name messages use for what target names: an instance's object name, "accessor",
// "function", a struct's class name without "qnl_Script_" ("struct" for literal structs), or
// "<unknown_object>" (setting the not-found flag) when the target names nothing.
const char* Variable_ObjectNameForMessage(int32_t target, ZKObjectBase* self, ZKObjectBase* other);

// ---- writes ----
// Single writes go through ZKObjectBase::SetVariable (Object_Base.h).

// Writes every instance the target names: -3 every active instance of the room, an instance id
// its live instance, an object index every active instance of it (own, descendants' and those
// created this step). A missing instance is not an error. False for other negative targets.
bool Variable_SetOnId(int32_t target, int32_t id, int32_t arrayIndex, const RValue* value);
// As Variable_SetOnId (-5 writes the global struct), reporting a target without instances: "Unable
// to find any instance for object index '%d'" (-3, a missing instance id, other negative targets)
// or "Unable to find any instance for object index '%d' name '%s'" (an object index). False then.
bool Variable_SetOnIdChecked(int32_t target, int32_t id, int32_t arrayIndex, const RValue* value);
// A struct or instance: SetVariable; any other value: Variable_SetOnId of its int32.
bool Variable_SetOnTarget(const RValue* target, int32_t id, int32_t arrayIndex, const RValue* value);
// A number (real, int32, int64, bool, ref): Variable_SetOnIdChecked; a struct or instance:
// SetVariable; any other value: false.
bool Variable_TrySetOnTarget(const RValue* target, int32_t id, int32_t arrayIndex, const RValue* value);
