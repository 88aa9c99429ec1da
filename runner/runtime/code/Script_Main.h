// The script records of the game: one per script of the data file, found by index or by name.
#pragma once

#include <cstdint>

#include "runner/runtime/code/Code_Link.h"

class CCode;
class ZKObjectBase;

// A script of the game. The name is the script's internal name (the compiled name) and is owned by
// the table; bit 31 of the index marks a constructor.
struct CScript {
    const char* name;
    int32_t index;
    // The script's code entry (not owned; the code table is), or null.
    CCode* code = nullptr;
    // The compiled function the script's link entry names; null until the compiled code is linked.
    CompiledScriptFunction function = nullptr;
    // The script's statics, made on first use and kept for the rest of the run (the object
    // container keeps it alive; the table never frees it).
    ZKObjectBase* staticStruct = nullptr;
};

constexpr int32_t SCRIPT_INDEX_CONSTRUCTOR = INT32_MIN;

inline bool Script_IsConstructor(const CScript* script) { return script->index < 0; }
// The script's position: its index without the constructor bit.
inline int32_t Script_Position(const CScript* script) { return script->index & ~SCRIPT_INDEX_CONSTRUCTOR; }

// Appends a script record with a copy of the name and answers its position (what Script_GetData
// takes). The record's index is its position, with bit 31 set when constructor is true. A null
// name registers nothing and answers -1.
int32_t Script_Add(const char* name, bool constructor = false);
// The position of the script with that name, searching from the last script; -1 when none
// (also for a null name).
int32_t Script_FindByName(const char* name);
int32_t Script_GetCount();
// The record at that position, or null when the position is negative or not below the count.
CScript* Script_GetData(int32_t index);
// Binds the compiled function to the script at that position (nothing for a position that names
// no script).
void Script_SetFunction(int32_t index, CompiledScriptFunction function);
// The first script, in index order, bound to that compiled function; null when none (also for a
// null function).
CScript* Script_FindByFunction(CompiledScriptFunction function);
// The first script, in index order, whose code entry has that code index; null when none.
CScript* Script_FindByCodeIndex(int32_t codeIndex);
// Frees every record (game end).
void Script_FreeAll();
