// Built-ins of the exception layer: the internal "@@typeof@@" and "@@instanceof@@" that compiled
// and interpreted code call for the typeof and instanceof operators, the script-facing instanceof
// (the constructor name of a struct), and debug_get_callstack.
#pragma once

#include "runner/runtime/kit/Builtin_Kit.h"

// "@@typeof@@"(value): "number", "string", "undefined", "function", "object", "boolean", or
// "[[unknown]]" for arrays, pointers, vectors, accessors and iterators.
QN_BUILTIN_HANDLER(F_JS_TypeOf);
// "@@instanceof@@"(constructor, value): a bool.
QN_BUILTIN_HANDLER(F_JS_InstanceOf);
// instanceof(value): "instance", "accessor", "function" or "weakref" by object kind, a struct's
// constructor name ("struct" for a struct literal), else undefined.
QN_BUILTIN_HANDLER(F_InstanceOf);
// debug_get_callstack([maximum]): an array of the innermost frames ("name" or "name:line") ending
// with the real 0.
QN_BUILTIN_HANDLER(F_DebugGetCallstack);

// Adds "debug_get_callstack" to the built-in table. The internal registrar adds "@@typeof@@" and
// "@@instanceof@@" in their places among the other internal built-ins; the script's "instanceof"
// (F_InstanceOf) is registered by the library's math registrar among the type tests.
void Exception_RegisterBuiltins();
