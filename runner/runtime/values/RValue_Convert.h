// Conversions of values to plain types, and the argument readers every built-in uses.
#pragma once

#include <cstdint>

#include "runner/runtime/values/RValue.h"

bool RValue_ToBool(const RValue* v);
int32_t RValue_ToInt32(const RValue* v);
int64_t RValue_ToInt64(const RValue* v);
intptr_t RValue_ToPtr(const RValue* v);
double RValue_ToReal(const RValue* v);
const char* RValue_KindName(const RValue* v);

// Argument readers: (arguments, index from 0). Wrong kinds report naming the current built-in.
bool ZKGetBool(const RValue* args, int i);
float ZKGetFloat(const RValue* args, int i);
int32_t ZKGetInt32(const RValue* args, int i);
int64_t ZKGetInt64(const RValue* args, int i);
void* ZKGetPtr(const RValue* args, int i);
intptr_t ZKGetPtrOrInt(const RValue* args, int i);
double ZKGetReal(const RValue* args, int i);
const char* ZKGetString(const RValue* args, int i);
uint32_t ZKGetUint32(const RValue* args, int i);

// The scratch area for texts made from arguments: texts handed out stay in place until the
// next rewind, which the main loop does once a frame.
void Code_ResetStringScratch();
char* Code_ReserveStringScratch(int32_t bytes);

const uint8_t* VMStack_ReadValue(RValue* target, int typeCode, const uint8_t* source);
uint32_t RValue_Hash(const RValue* v);

void* Code_Alloc(uint64_t size);
void* Code_ReAlloc(void* block, uint64_t size);
void Code_FreeMemory(void* block);
void Runner_ReportText(const char* text);
char* Runner_IntToText(int value, char* buffer, int radix);

// Text parsers behind the conversions and comparisons. Each reads a number from the start of the
// text and ignores the rest; true when something was read. A null text reads nothing.
bool String_ParseReal(const char* text, double* out);    // strtod rules
bool String_ParseInt32(const char* text, int32_t* out);  // base 10, saturating at the int32 range
bool String_ParseInt64(const char* text, int64_t* out);  // base 10, saturating at the int64 range
bool String_ParseBool(const char* text, bool* out);      // a number > 0.5, else "true" / "false" in any case
intptr_t String_ParsePtr(const char* text);              // base 16 (an "0x" prefix allowed); nothing read: 0

// Truncation toward zero as x86-64 does it: NaN and values outside the range give the lowest value.
// Inline: every conversion of a real to an index or an integer makes one.
inline int32_t Real_TruncateToInt32(double d) {
    if (d > -2147483649.0 && d < 2147483648.0) return static_cast<int32_t>(d);
    return INT32_MIN;
}
inline int64_t Real_TruncateToInt64(double d) {
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) return static_cast<int64_t>(d);
    return INT64_MIN;
}
