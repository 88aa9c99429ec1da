// The value layer's sections of the debugger's replies: one value as the debugger reads it, the
// global variables, a struct's or an instance's members, and the counted window of a list reply.
// Counted sections start with a u32 count written once the entries are known; a section left out
// is that count 0 alone. Main thread only (the game is stopped while a reply is built).
#pragma once

#include <cstdint>

#include "runner/runtime/support/Debug_Bytes.h"
#include "runner/runtime/values/RValue.h"

class ZKObjectBase;

// The kind word, then the payload its kind has: f64 (real, bool), a text (string), u64 (array,
// ptr, int64, ref), u64 address and s32 object kind (object), s32 (int32); nothing for the rest.
// A mark in bits 24-27 leaves the payload out.
void RValue_WriteToDebugBuffer(const RValue* value, DebugWriter& out);

// {s32 id, value} for each global that holds something a debugger can show: the place in the
// global list, or for a member id (100000 up) id - 100000.
void Debug_WriteGlobals(DebugWriter& out, bool include);
// {s32 id, value} for each member of the object's own table.
void Debug_WriteObjectVariables(DebugWriter& out, ZKObjectBase* object, bool include);
// {s32 -1, name, value} for each member of the instance (or struct): the debugger is sent no
// variable names of its own, so every member carries its name.
void Debug_WriteInstanceVariables(DebugWriter& out, ZKObjectBase* object, bool include);

// The page of a list reply: u32 total, then u32 how many follow: with a negative start (made 0)
// the whole list when it has at most 50 entries, else none; otherwise up to 50 from start.
constexpr int32_t DEBUG_PAGE_SIZE = 50;
int32_t Debug_WriteCountWindow(DebugWriter& out, int32_t total, int32_t* start);
