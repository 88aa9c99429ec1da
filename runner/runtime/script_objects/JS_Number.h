// Number text and text-to-number rules of the script-object layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/runtime/values/RValue.h"

// Result codes of script-object conversions.
constexpr int JS_OK = 0;
constexpr int JS_FAILED = 1;
constexpr int JS_EXCEPTION_PENDING = 2;

// ToNumber: out becomes a real (or an int64 for large hexadecimal texts / preferInt64).
int JS_ToNumber(RValue* out, const RValue* v, bool preferInt64);
// ToPrimitive; objects go through their valueOf / toString. out is overwritten, not released.
int F_JS_ToPrimitive(RValue* out, const RValue* v, uint32_t hintKind);
// The string step of ToNumber on length bytes of UTF-8 text (null reads as empty): surrounding
// white space is skipped; "0x"/"0X" hexadecimal, "Infinity" with an optional sign, or a decimal
// number read as strtod reads it; anything else, or anything but white space after the number,
// gives NaN. Always answers JS_OK.
int JS_TextToNumber(RValue* out, const char* text, size_t length, bool preferInt64);
bool JS_IsWhiteSpace(uint32_t codePoint);
bool Number_IsNonFinite(double d);

// The text of a finite non-zero number: shortest round-trip digits, script formatting rules.
// buffer must hold 256 bytes; returns the text length. NaN, the infinities and zero give "NaN",
// "Infinity", "-Infinity" and "0".
int Number_ToText(double d, char* buffer);
