// The string built-ins: conversions to and from text, character access, search, counting, editing,
// case mapping, filters, repetition, number formatting and the "#" newline form.
//
// Positions given to scripts are 1-based and count characters (UTF-8 sequences, String_Utf8.h);
// the byte built-ins count bytes. Text arguments are read with ZKGetString, so numbers and other
// values are searched as their text form; every string result is a new string; every number
// result is a real. Main thread only.
#pragma once

#include <cstdint>

// Adds the string built-ins to the built-in table in their group order: string, real, bool,
// int64, ptr, chr, ansi_char, ord, then string_length .. string_hash_to_newline. The math
// registrar calls it where the string group sits among its rows.
void String_RegisterBuiltins();

// What string_byte_at gives, for compiled code that calls it directly: the byte at 1-based byte
// position, the first for a position below 1, the last for one past the end; 0 for an empty or
// null text.
double String_ByteAt(const char* text, int32_t position);
