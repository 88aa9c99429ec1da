// Number text and text-to-number rules of the script-object layer.
#pragma once

#include "runner/runtime/RValue.h"

// Result codes of script-object conversions.
constexpr int JS_OK = 0;
constexpr int JS_FAILED = 1;
constexpr int JS_EXCEPTION_PENDING = 2;

// ToNumber: out becomes a real (or an int64 for large hexadecimal texts / preferInt64).
int JS_ToNumber(RValue* out, const RValue* v, bool preferInt64);
// ToPrimitive; objects go through their valueOf / toString.
int F_JS_ToPrimitive(RValue* out, const RValue* v, uint32_t hintKind);
bool JS_IsWhiteSpace(uint32_t codePoint);
bool Number_IsNonFinite(double d);

// The text of a finite non-zero number: shortest round-trip digits, script formatting rules.
// buffer must hold 256 bytes; returns the text length.
int Number_ToText(double d, char* buffer);
