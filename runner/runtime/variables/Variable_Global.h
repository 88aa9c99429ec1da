// The global struct and the global flag bytes.
//
// The global struct is a plain struct whose members are the game's global variables, each under
// its global id (its position in the global variable list, Variable_Names.h). It is also the
// object script code reaches as `global` (target -5) and the collector's root. The flag bytes
// belong to variable ids from 100000 up (id - 100000 indexes them); game saves store them.
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/runtime/values/RValue.h"

class ZKObjectBase;

constexpr int32_t GLOBAL_FLAG_COUNT = 10000;

// The global struct; null before it is made and after game end.
ZKObjectBase* Variable_GlobalObject();
// Makes a new global struct (a plain, extensible struct without a class name), makes it the
// global object and answers it. The data-file reader calls it once.
ZKObjectBase* Variable_CreateGlobalObject();
// Makes object the global struct and the collector's root (GC_SetGlobalStruct, which holds the
// pointer); null forgets it. The collector's shutdown and test reset forget it too.
void Variable_SetGlobalObject(ZKObjectBase* object);

// The global's own member slot (nothing is added), or null. Its address stays put until the
// global slot epoch below changes.
RValue* Variable_GlobalSlot(int32_t id);
// Changes whenever a member slot of the global struct may have gone: a new global struct, or the
// global struct's members released. Compiled code keeps a global's slot address while it is the
// same.
inline uint32_t g_globalSlotEpoch = 1;
inline void Variable_GlobalSlotsChanged() { ++g_globalSlotEpoch; }

// A global's slot as a caller found it (compiled code's global links, the interpreter's stores into
// a global's elements), kept while the global struct keeps its slots and the caller names the same
// id. Zeroed, it keeps nothing (the epoch starts at 1).
struct GlobalSlotMemo {
    const RValue* slot;
    uint32_t epoch;
    int32_t id;
};
// The kept slot while it holds; otherwise the global's slot looked up (null while the global struct
// has none), kept once found, so that a global made later is looked for again.
inline const RValue* Variable_KeptGlobalSlot(GlobalSlotMemo& memo, int32_t id) {
    if (memo.epoch == g_globalSlotEpoch && memo.id == id) [[likely]]
        return memo.slot;
    memo.slot = Variable_GlobalSlot(id);
    if (memo.slot != nullptr) {
        memo.epoch = g_globalSlotEpoch;
        memo.id = id;
    }
    return memo.slot;
}

// ---- flag bytes ----

// 10000 zero bytes, replacing the old ones.
void Variable_InitGlobalFlags();
// The flag byte of id - 100000; 0 for an id outside the bytes.
int32_t Variable_GlobalFlag(int32_t id);
// Sets the flag byte of id - 100000 (to 1 or 0); nothing outside the bytes.
void Variable_SetGlobalFlag(int32_t id, bool on);
int32_t Variable_GlobalFlagCount();
// Resizes the bytes (new ones zero); false, changing nothing, for a negative count or when the
// memory cannot be had.
bool Variable_ResizeGlobalFlags(int32_t count);
// Frees the bytes (game end).
void Variable_FreeGlobalFlags();

// ---- the interpreter's access to globals ----

// Reads global id at an array index (ARRAY_INDEX_WHOLE: the whole value) into result, or in
// write mode hands out the element's place (see Variable_AccessArrayElement). Nothing (false)
// without a global struct or, in read mode, for a member it does not have. In write mode a member
// that holds no array becomes a new one. A read that finds nothing, for a name that is a built-in
// function, gives a method value over that function.
bool Variable_GetGlobal(int32_t id, int32_t arrayIndex, RValue* result, bool writeMode, bool mayGrow);
// Writes global id (whole or at an array index); the member keeps its flags word, a new one gets
// enumerable, configurable and writable. False without a global struct or when nothing was
// written.
bool Variable_SetGlobal(int32_t id, int32_t arrayIndex, const RValue* value);
// Variable_SetGlobal for a global whose member slot the caller already holds (a slot of the
// current global struct, as qn::GlobalLink keeps it).
bool Variable_SetGlobalSlot(RValue* slot, int32_t arrayIndex, const RValue* value);

// The value (not released first) becomes an object value holding a new method object.
void RValue_NewScriptRef(RValue* value);
