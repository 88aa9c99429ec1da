// Structs: how script code makes them (literals, constructors, the runner's own object-making
// operations), their start state, function statics and the default text form of a struct.
//
// A constructor compiled from script code works on the struct that `new` made for it:
//   ZKObjectBase::SetClassName(self, "qnl_Script_Vec");          // the first call wins
//   statics = Code_GetFunctionStatics(id); saved = GetPrototype(self); SetPrototype(self, statics);
//   (a parent constructor's compiled function is called directly with the same self)
//   first run only: Statics_Inherit(self, statics, parentStatics), then the static members;
//   the body stores the instance members into self;
//   SetPrototype(self, saved when it is an object, else statics).
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/values/RValue.h"

class ZKObjectBase;
struct CScript;

// Member id of the statics-initialised marker that the interpreter sets on a static struct; every
// copy of statics skips it.
constexpr int32_t STATICS_MARKER_ID = 99999;

// The value (not released first) becomes an object value holding a new struct: the default
// member-slot count, members start unset, object kind 0, nothing else set.
void RValue_CreateStruct(RValue* result);
// Turns the new object the value holds into a plain struct: extensible, class name "Object", the
// plain-object hooks, and the plain-struct prototype (class "[[Object]]", made on first use).
void Struct_InitPlainObject(RValue* value);
// The start of every script object that @@NewQNLObject@@, @@NewObject@@ and the plain construct
// hook make: the value (not released first) holds a new struct whose prototype is the
// script-object prototype, extensible, class name "Object", the plain-object hooks.
void Struct_CreateScriptObject(RValue* result);

// The struct of a compiled struct literal: the new plain struct of Struct_InitPlainObject with the
// literal's class name set (instanceof names it "struct").
ZKObjectBase* Struct_NewPlainLiteral();
// The struct Struct_CreateScriptObject puts in its value (the interpreter's literals), answered.
ZKObjectBase* Struct_NewScriptObject();

// The plain-struct prototype; made (and handed to the object container) on first use.
ZKObjectBase* Struct_GetPlainPrototype();
// The script-object prototype slot. This runner never fills it, so objects made from it start with
// no prototype; the collector clears it at shutdown.
ZKObjectBase* Struct_GetScriptObjectPrototype();
void Struct_SetScriptObjectPrototype(ZKObjectBase* prototype);
// Forgets the shared prototypes (tests, and the collector's shutdown after freeing everything).
void Struct_ResetSharedPrototypes();

// The static struct of a function id (script index + 100000), made on first use and kept for the
// rest of the run; null for ids of 99999 and below and for ids that name no script.
ZKObjectBase* Code_GetFunctionStatics(int32_t functionId);
// A new static struct: extensible, no prototype, class name "[[Method]]", the own-property hook of
// plain objects, a native "toString" (Struct_ToText), kept alive by the object container.
ZKObjectBase* Struct_CreateStatics();
// The static struct of a script, made on first use (null for a null script).
ZKObjectBase* Script_GetStatics(CScript* script);
// Copies every member of parent (all but the marker) into own, overwriting, and makes own the
// prototype of self. parent may be null.
void Statics_Inherit(ZKObjectBase* self, ZKObjectBase* own, ZKObjectBase* parent);

// @@CopyStatic@@ for the interpreter: copies the statics of a script (id with or without the
// 100000 offset) into self's prototype, unless either is missing or the prototype already carries
// the statics-initialised marker.
void Statics_CopyForInterpreter(ZKObjectBase* self, int32_t scriptId);

// The default toString of structs (a built-in handler; self is the struct): "{ name : value, ... }"
// over the struct's own members in table order, unset members skipped; "{  }" with none.
QN_BUILTIN_HANDLER(Struct_ToText);

// The construct hook of native function objects made with one: the result (released first)
// becomes a new script object.
QN_BUILTIN_HANDLER(Object_ConstructPlain);

// `new` with a constructor value (@@NewQNLObject@@): args[0] is the constructor (a function object,
// or a script's function id), the rest its arguments. The result (released first) is the new
// struct, whatever the constructor returned.
QN_BUILTIN_HANDLER(Struct_NewQNLObject);
// @@new@@: args[0] is a function object whose construct hook builds the result from the other
// arguments.
QN_BUILTIN_HANDLER(F_New);
