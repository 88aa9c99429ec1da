// Method values and function calls.
//
// A method value is an object value holding a function object (CScriptRef, object kind 3), backed
// by a compiled script function, a native routine (the built-in handler signature) or a bytecode
// script. Compiled code makes one with Method_Create and calls any callable value through
// Method_Call; the runner calls script callbacks (toString, clean-up, time sources) through
// RValue_CallMethod; the interpreter and the script-object layer call through Function_Call.
// A bound function (its bound self is an object value) always runs with that object as self.
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/runtime/code/Code_Link.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/values/RValue.h"

class CScriptRef;
class ZKObjectBase;
struct CScript;

// ---- making function objects ----

// The value (not released first) becomes an object value holding a new function object for the
// compiled function, bound to self when self is not null. When a script is bound to the function
// (the first in index order), the function object gets its constructor flag and its statics.
void Method_Create(RValue* result, CompiledScriptFunction function, ZKObjectBase* self);
// A new function object that calls what the method calls, with its settings (name, class name,
// statics, outer scope, constructor flag, hooks), bound to self (unbound when self is null). Its
// own members are not copied.
CScriptRef* Method_CopyBoundTo(const CScriptRef* method, ZKObjectBase* self);
// A new native function object: the shared method prototype, extensible, class name "Function",
// the plain-object hooks, the has-instance hook, the plain construct hook when hasConstruct is set,
// and a member "length" holding parameterCount (member flags 0).
CScriptRef* Function_CreateNative(BuiltinHandler routine, int32_t parameterCount, bool hasConstruct);
// What method(undefined, id) gives for a function id: for a built-in row a native function object
// (value flags 1), for a script (id 100000 + index) an unbound method value over the script's
// compiled function (or its bytecode record when it has none). The value (not released first) is
// left unchanged and false answered when the id names nothing.
bool Method_CreateFromId(RValue* result, int32_t id);
// The shared prototype of function objects (class name "[[Method]]", a native "toString"), made
// on first use and kept by the object container.
ZKObjectBase* Method_GetPrototype();
// The toString of function objects (self is the function object): "function", or "function "
// followed by the function's name when it has one.
QN_BUILTIN_HANDLER(Method_ToStringText);
// What a function id names: a built-in row (its handler and declared argument count) or a script.
struct FunctionIdTarget {
    BuiltinHandler handler = nullptr;
    int32_t argumentCount = 0;
    CScript* script = nullptr;
};
// Resolves an id by the rule Method_CreateFromId follows; false when it names nothing.
bool Method_ResolveId(int32_t id, FunctionIdTarget* target);
// The function object an object value holds, or null.
CScriptRef* Method_FromValue(const RValue* v);
// True for a number naming a built-in row (0 .. count - 1) or an existing script (100000 + index).
bool Method_IsCallableId(int32_t id);

// ---- calls ----

// Calls the callee with the argument pointer list. A number naming a built-in or a script is
// called as the method that id gives (without making one: the call runs what that method would
// run, so calls by id allocate nothing); any other number reports "attempting to call invalid
// function with script index %d". A callee that is no function object reports "argument is not a
// method, unable to call" and leaves the result as it was; otherwise the result is released and
// made undefined before the call. A null argument pointer is passed on as a pointer to undefined
// (a compiled function reads every pointer it gets). Answers result.
RValue* Method_Call(ZKObjectBase* self, ZKObjectBase* other, RValue* result, int32_t argc, RValue** args,
                    const RValue* callee);
// Calls the function object with contiguous argument values (borrowed). self becomes the bound self
// of a bound function. A native routine or bytecode releases the result as it sets it; a compiled
// function gets it released and made undefined first, as it always does. Answers 2 when a script
// exception is pending afterwards, else 0.
int32_t Function_Call(ZKObjectBase* self, ZKObjectBase* other, RValue* result, CScriptRef* function, int32_t argc,
                      RValue* args);
// The runner's callback call: 1 without calling anything when the callee is not an object value
// holding a function object (the result is untouched); otherwise Function_Call with self as both
// self and other.
int32_t RValue_CallMethod(ZKObjectBase* self, ZKObjectBase* other, RValue* result, const RValue* callee, int32_t argc,
                          RValue* args);
// Runs the function object with self as self whether or not it is bound (what `new` needs: a bound
// constructor still builds the new struct). The argument list is as for Method_Call.
void Function_CallConstructor(ZKObjectBase* self, ZKObjectBase* other, RValue* result, CScriptRef* function,
                              int32_t argc, RValue** args);

// ---- accessor pairs ----

// The getter (slot 0) of an accessor pair, called with this as self and other and no arguments;
// the result (released first) becomes undefined when the pair has no getter. Nothing happens when
// the accessor value does not hold an accessor pair.
void Accessor_CallGetter(ZKObjectBase* self, RValue* result, const RValue* accessor);
// The setter (slot 1), called with the one value.
void Accessor_CallSetter(ZKObjectBase* self, const RValue* value, const RValue* accessor);
// The routine a function object carries in its "[[Call_Cpp_Builtin]]" pointer member.
using CppAccessorRoutine = void (*)(ZKObjectBase* self, int32_t argc, RValue* value);

// ---- the Arguments object of interpreted calls ----

// The value (not released first) becomes a new Arguments object: class name "Arguments", member
// "length" = argc, an element store (member slot 1) of max(declared "length", argc) slots holding
// copies of the arguments (the rest undefined) and, unless strict, "callee" = the function.
void Arguments_Create(RValue* result, CScriptRef* function, int32_t argc, const RValue* args, bool strict);
// Own-property hook of Arguments objects: a digits-only name inside the element store reads that
// element; any other name is read as a plain member.
void Arguments_GetOwnProperty(ZKObjectBase* object, RValue* out, const char* name);

// ---- bytecode functions ----

// Runs a function object backed by a bytecode script. The interpreter installs its routine at
// start; until then such functions do nothing when called.
using BytecodeCallRoutine = void (*)(CScriptRef* function, ZKObjectBase* self, ZKObjectBase* other, RValue* result,
                                     int32_t argc, RValue* args);
void Function_SetBytecodeCall(BytecodeCallRoutine routine);

// ---- the unhandled-exception handler ----

// "exception_unhandled_handler"(value): installs a callable, a function id or undefined (which
// removes it) as the handler that a script exception nothing caught is given; the result (not
// released first) becomes the previous handler.
QN_BUILTIN_HANDLER(F_ExceptionUnhandledHandler);
// The installed handler (unset when none).
const RValue* Method_GetExceptionHandler();
// Removes the handler (game end, tests).
void Method_ResetExceptionHandler();
