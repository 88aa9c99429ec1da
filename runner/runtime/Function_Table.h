// The built-in function table: registration, lookup by name, call by index.
#pragma once

#include <cstdint>

#include "runner/runtime/RValue.h"

class ZKObjectBase;

using BuiltinHandler = void (*)(RValue* result, ZKObjectBase* self, ZKObjectBase* other, int32_t argc, RValue* args);

struct BuiltinFunctionEntry {
    char name[64];
    BuiltinHandler handler;
    int32_t argumentCount;  // -1: any count
    int32_t id;
};

constexpr int32_t FUNCTION_ID_SCRIPT_BASE = 100000;
constexpr int32_t FUNCTION_ID_EXTENSION_BASE = 500000;

void Function_Add(const char* name, BuiltinHandler handler, int32_t argumentCount);
void Function_ReplaceHandler(const char* name, BuiltinHandler handler);
bool Function_FindId(const char* name, int32_t* id);
void Function_GetRow(int32_t index, const char** name, BuiltinHandler* handler, int32_t* argumentCount);
int32_t Function_Count();
void Function_FreeTable();

RValue* Builtin_CallByIndex(ZKObjectBase* self, ZKObjectBase* other, RValue* result, int32_t argc,
                            int32_t index, RValue** args);

// The name of the built-in being called; argument readers put it in their messages.
const char* Builtin_CurrentName();
