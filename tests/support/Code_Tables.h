// Frees what loading a game's code leaves in the runtime: the kit's links, the code entries, the
// built-in table, the built-in variables and the data image. Fixtures that load whole games call it
// between cases so the next load starts from empty tables.
#pragma once

#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/kit/Script_Kit_Link.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/startup/GameData.h"

inline void FreeLoadedCode() {
    Kit_UnlinkAll();
    Code_FreeEntries();
    Function_FreeTable();
    Variable_FreeBuiltIns();
    GameData_Reset();
}
