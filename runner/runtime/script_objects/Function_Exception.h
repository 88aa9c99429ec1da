// Built-ins of the exception layer: the internal "@@typeof@@" and "@@instanceof@@" that compiled
// and interpreted code call for the typeof and instanceof operators, the script-facing instanceof
// (the constructor name of a struct), and debug_get_callstack.
#pragma once

#include <cstdint>

#include "runner/runtime/values/RValue.h"

class ZKObjectBase;

// "@@typeof@@"(value): "number", "string", "undefined", "function", "object", "boolean", or
// "[[unknown]]" for arrays, pointers, vectors, accessors and iterators.
void F_JS_TypeOf(RValue* result, ZKObjectBase* self, ZKObjectBase* other, int32_t argc, RValue* args);
// "@@instanceof@@"(constructor, value): a bool.
void F_JS_InstanceOf(RValue* result, ZKObjectBase* self, ZKObjectBase* other, int32_t argc, RValue* args);
// instanceof(value): "instance", "accessor", "function" or "weakref" by object kind, a struct's
// constructor name ("struct" for a struct literal), else undefined.
void F_InstanceOf(RValue* result, ZKObjectBase* self, ZKObjectBase* other, int32_t argc, RValue* args);
// debug_get_callstack([maximum]): an array of the innermost frames ("name" or "name:line") ending
// with the real 0.
void F_DebugGetCallstack(RValue* result, ZKObjectBase* self, ZKObjectBase* other, int32_t argc, RValue* args);

// Adds "debug_get_callstack" to the built-in table. The internal registrar adds "@@typeof@@" and
// "@@instanceof@@" in their places among the other internal built-ins; the script's "instanceof"
// (F_InstanceOf) is registered by the library's math registrar among the type tests.
void Function_Exception_Init();
