// Character positions in script strings without walking from the start on every call.
//
// Scripts index strings by character, so string_char_at over every position of a text would walk
// the text once per call. One remembered cursor (record, text, byte length, a character index and
// its byte offset) lets a walk start where the last one stopped; a cursor whose prefix is all
// single-byte characters answers any position up to it by arithmetic. The record is watched by
// the runtime (RefString_Watch), whose release forgets it, so a new record at a freed address is
// never mistaken for it; a changed text pointer or length (an append in place) invalidates it too.
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/runtime/values/RValue.h"

// The start of character index (0-based, >= 0) of text, which is the text a string argument holds
// (or any other text, which is walked from its start); the terminator when the text is shorter.
const char* String_CharPointer(const RValue* argument, const char* text, int64_t index);
