// The arguments of the compiled function that runs, as the `argument` built-in variables see them.
//
// Each compiled function's qn::Args opens a record over the values its caller passed and closes it
// on every exit, so the innermost open record is the running function's. The values belong to the
// caller: the first write through `argument` gives the record copies of its own, so the caller's
// values never change, and the function reads the written value from then on. Main thread only.
#pragma once

#include <cstdint>

#include "runner/runtime/values/RValue.h"

struct ScriptArguments {
    int32_t count = 0;
    RValue** values = nullptr;        // the caller's values, or copyPointers once one was written
    RValue* copies = nullptr;         // own copies, made on the first write
    RValue** copyPointers = nullptr;
    ScriptArguments* previous = nullptr;
    // An interpreted function's arguments: its own slots on the interpreter's stack, read and
    // written in place (values is unused then).
    RValue* slots = nullptr;
};

// The running function's record; null outside compiled code.
extern ScriptArguments* CurrentScriptArguments;

// Argument i of the record; null when i is outside the values passed.
inline RValue* ScriptArguments_At(const ScriptArguments* a, int32_t i) {
    if (a == nullptr || i < 0 || i >= a->count) return nullptr;
    if (a->slots != nullptr) return &a->slots[i];
    return a->values[i];
}
// The slot a write of argument i goes to: the record's own copy (made now for every argument when
// this is the first write); null when i is outside the values passed.
RValue* ScriptArguments_WritableSlot(ScriptArguments* a, int32_t i);
// Releases the copies a write made (the record's close).
void ScriptArguments_ReleaseCopies(ScriptArguments* a);
