// Scripts as game code calls them: lookups by index (also given as the script's function id, index
// + FUNCTION_ID_SCRIPT_BASE), by name and by compiled function, and the call of a script with self,
// other and arguments.
//
// The table itself is the runtime's (Script_Main.h), filled from the data file's script chunk at
// load (runner/startup/Script_Load.h); an index whose chunk entry was empty holds a record with an
// empty name, which no lookup here answers for. Main thread only.
#pragma once

#include <cstdint>

#include "runner/runtime/code/Function_Ids.h"
#include "runner/runtime/values/RValue.h"

class ZKObjectBase;

// True when the index (or index + 100000) holds a script.
bool Script_Exists(int32_t index);
// True when that script has compiled code or bytecode to run.
bool Script_HasCode(int32_t index);
// The script's name without its compiled prefix "qnl_Script_"; "<undefined>" for a bad index.
const char* Script_GetName(int32_t index);
// Index + 100000 of the last script whose stored name is "qnl_Script_" followed by the text, or
// is the text itself; -1 when none.
int32_t Script_FindByScriptName(const char* name);
int32_t Script_Count();
// Calls the script (index or index + 100000) with self, other and argc arguments (args may be null
// when argc is 0): its compiled function, else its code entry's bytecode on the interpreter; the
// result goes into result. False, with result untouched, when the index holds no script or the
// script has neither. A script error follows the runtime's rules; when bytecode reported one
// outside a try block, the answer is false and the last error text becomes "In script <name>:\n"
// followed by what it was.
bool Script_Perform(int32_t index, ZKObjectBase* self, ZKObjectBase* other, int32_t argc, RValue* result,
                    RValue* args);
