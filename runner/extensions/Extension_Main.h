// Native extension packages: reading them from the data file, binding their library functions,
// running their start and end functions, calling them by id, and the option queries behind the
// extension_* built-ins.
#pragma once

#include <cstdint>

#include "runner/runtime/values/RValue.h"

class ZKObjectBase;

// The EXTN chunk at chunkOffset of the data-file image (offsets inside count from the image start).
bool Extension_Load(const uint8_t* image, uint64_t imageSize, uint64_t chunkOffset, uint32_t length);
// Binds every library function of every package but the maker's own and initialises each library
// with the runner-interface table; always true. A function with a negative id, or with an id an
// earlier function has, is refused with a line naming its package and the id, and stays unbound.
bool Extension_Prepare();
// Game start and end: each file's start (end) function, package by package. False after a fatal
// report; the sequence stops at the first failure.
bool Extension_CallInitFunctions();
bool Extension_CallFinalFunctions();
// Forgets the packages and the per-id tables (game end of a pass, tests).
void Extension_FreeAll();

int32_t Extension_Count();
// First package of exactly that name, or -1.
int32_t Extension_FindByName(const char* name);
// The id of the first function of that name with an id of 0 or more, in package order, or -1; a
// function refused an id that another has is passed over.
int32_t Extension_FindFunctionId(const char* name);
// Calls a bound function by id; false (result untouched) for an id that is not bound.
bool Extension_CallFunction(ZKObjectBase* self, ZKObjectBase* other, int32_t id, int32_t argc, RValue* args,
                            RValue* result);

// The option queries of package index; -1 or undefined for an index outside the packages.
int32_t Extension_GetOptionCount(int32_t index);
void Extension_GetOptionNames(int32_t index, RValue* result);
void Extension_GetOptions(int32_t index, RValue* result);
void Extension_GetOptionValue(int32_t index, const char* name, RValue* result);
