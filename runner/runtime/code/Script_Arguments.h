// The arguments of the compiled function that runs, as the `argument` built-in variables see them.
//
// Each compiled function's qn::Args makes a record over the values its caller passed and hangs it
// on the function's own stack-trace frame, which goes on every exit; the innermost frame holds the
// running function's record. The values belong to the
// caller: the first write through `argument` gives the record copies of its own, so the caller's
// values never change, and the function reads the written value from then on. Main thread only.
#pragma once

#include <cstdint>

#include "runner/runtime/errors/StackTrace.h"
#include "runner/runtime/values/RValue.h"

struct ScriptArguments {
    int32_t count = 0;
    RValue** values = nullptr;  // the caller's values, or the copies' pointers once one was written
    // Own copies, made on the first write: count values, then count pointers to them.
    RValue* copies = nullptr;
    // An interpreted function's arguments: its own slots on the interpreter's stack, read and
    // written in place (values is unused then).
    RValue* slots = nullptr;
};

// The running function's record, from the innermost frame; null outside script code and in a
// function that opened none.
inline ScriptArguments* ScriptArguments_Current() { return StackTraceHead != nullptr ? StackTraceHead->arguments : nullptr; }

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
