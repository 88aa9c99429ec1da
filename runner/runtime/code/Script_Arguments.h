// The arguments of the compiled function that runs, as the `argument` built-in variables see them.
//
// Each compiled function's qn::Args writes the count and the values its caller passed into the
// record of the function's own stack-trace frame (StackTrace.h), which goes on every exit; the
// innermost frame holds the running function's record, or borrows it. The values belong to the
// caller: the first write through `argument` gives the record copies of its own, so the caller's
// values never change, and the function reads the written value from then on. Main thread only.
#pragma once

#include <cstdint>

#include "runner/runtime/errors/StackTrace.h"
#include "runner/runtime/values/RValue.h"

// The running function's record; null outside script code.
inline ScriptArguments* ScriptArguments_Current() { return StackTrace_CurrentArguments(); }

// Argument i of the record; null when i is outside the values passed.
inline RValue* ScriptArguments_At(const ScriptArguments* a, int32_t i) {
    if (a == nullptr || i < 0 || i >= a->count) return nullptr;
    if (a->form == ARGUMENTS_SLOTS) return &a->slots[i];
    return a->values[i];
}
// The slot a write of argument i goes to: the record's own copy (made now for every argument when
// this is the first write); null when i is outside the values passed.
RValue* ScriptArguments_WritableSlot(ScriptArguments* a, int32_t i);
// Releases the copies a write made (the record's close).
void ScriptArguments_ReleaseCopies(ScriptArguments* a);
