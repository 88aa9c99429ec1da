// Conversions of values to plain types, and the argument readers every built-in uses.
#pragma once

#include <cstdint>

#include "runner/runtime/RValue.h"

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
