// The script-object layer: property attributes, the per-object hooks and the standard abstract
// operations on values (conversions, equality, relational comparison) that the interpreter's
// operators and the runner's own struct conversions use.
//
// A property is a member whose flags word carries the attributes (FLAG_ENUMERABLE,
// FLAG_CONFIGURABLE, FLAG_WRITABLE). An accessor property is a member holding an object value whose
// object is an accessor pair (object kind 2: slot 0 the getter, slot 1 the setter). A member that
// is undefined counts as absent for define, put and can-put.
//
// Unless said otherwise an out value is overwritten, not released: the caller owns what it holds
// afterwards. Result codes are those of JS_Number.h: JS_OK, JS_FAILED (a message was reported),
// JS_EXCEPTION_PENDING. Conversions never throw by themselves; a valueOf, toString, getter or setter
// they call may. Main thread only.
#pragma once

#include <cstdint>

#include "runner/runtime/values/RValue.h"

class ZKObjectBase;

// ---- the plain-object hooks ----

// out becomes a copy of the own member of that name (value and flags), or unset when there is
// none. The name is registered as a variable name when new.
void Object_GetOwnProperty(ZKObjectBase* object, RValue* out, const char* name);
// Defines or redefines an own property by the attribute rules. Answers 1 when done, 0 when refused,
// 2 when refused with throwOnRefusal set.
int32_t Object_DefineOwnProperty(ZKObjectBase* object, const char* name, RValue* property, bool throwOnRefusal);
// out becomes a bool: false for a member that is not configurable (reporting "Trying to delete a
// non-configurable variable in a strict mode script." when strict), true otherwise (a missing
// member included). A digits-only name on an "Array" or "Arguments" object names an element.
void Object_Delete(ZKObjectBase* object, RValue* out, const char* name, bool strict);

// Sets the three routines above as the hooks that new plain objects get. Linking the layer in does
// this already; calling it again is harmless.
void JS_RegisterPlainHooks();

// ---- properties through the hook and prototype chains ----

// The own property through the object's hook chain (its own hook, else the first prototype's that
// has one, always asked about the object itself); unset when no hook answers.
void Object_AskOwnProperty(ZKObjectBase* object, RValue* out, const char* name);
// [[GetProperty]]: the own property, then the prototype's, up the chain; unset when none has it.
void JS_GetProperty(ZKObjectBase* object, RValue* out, const char* name);
// [[Get]]: as JS_GetProperty, but an accessor gives its getter's result (this = object), or
// undefined without a getter.
void JS_Get(ZKObjectBase* object, RValue* out, const char* name);
// [[CanPut]].
bool JS_CanPut(ZKObjectBase* object, const char* name);
// [[Put]]: writes through a setter, a new property (flags 7) or the own data property.
void JS_Put(ZKObjectBase* object, const RValue* value, const char* name, bool throwOnRefusal);
// The element write of "Array" objects: a digits-only name writes that element of the element
// store (growing it); any other name goes to the define hook chain (throw flag clear).
void Array_Put(ZKObjectBase* object, const RValue* value, const char* name);
// Element index of an "Array" object becomes a copy of value (member flags 6): the store's
// capacity grows by half (at least to index + 1) with new slots unset, and the length reaches
// index + 1, the unset slots passed over turning undefined. The store is made when missing.
void Array_SetElementGrow(ZKObjectBase* object, int32_t index, const RValue* value);
// The write of an "Arguments" object: a digits-only name inside the element store writes that
// element with the property's flags; any other name goes to the define hook chain (throw flag
// clear).
void Arguments_Put(ZKObjectBase* object, RValue* property, const char* name);
// The element read of the interpreter: false when value is not an object value; for "Array"
// objects the element at key (undefined past the end); otherwise the member the key's text names
// (false when there is none).
bool JS_GetIndexed(const RValue* value, const RValue* key, RValue* out);

// The element store of an "Array" or "Arguments" object (the object in member slot 1), or null.
// Its dense slots are the elements; its dense count is the length.
ZKObjectBase* Object_ElementStore(ZKObjectBase* object);
// The class name check every layer makes; false for an object with no class name.
bool Object_HasClassName(const ZKObjectBase* object, const char* className);

// ---- conversions ----

// [[DefaultValue]]: valueOf then toString (toString first for a string hint, and for "Date"
// objects unless the hint is a number kind); out becomes the first primitive result. JS_FAILED
// when neither gives one.
int JS_DefaultValue(ZKObjectBase* object, RValue* out, uint32_t hintKind);
bool JS_ToBoolean(const RValue* v);
// out becomes a string (NaN, Infinity and the shortest number text for numbers).
int JS_ToString(RValue* out, const RValue* v);
// out becomes a real: the number's integer part wrapped to 32 bits, signed or unsigned.
int JS_ToInt32(RValue* out, const RValue* v);
int JS_ToUint32(RValue* out, const RValue* v);

// ---- tests and comparisons ----

// True for an object value holding a function object.
bool JS_IsCallable(const RValue* v);
bool JS_SameValue(const RValue* a, const RValue* b);
// ==: out becomes the real 1 or 0 (left unchanged on failure).
int JS_LooseEquals(RValue* out, const RValue* left, const RValue* right);
// ===, except that a bool and a number of equal value are strictly equal.
bool JS_StrictEquals(const RValue* left, const RValue* right);
// The abstract relational comparison left < right: out becomes the real 1 or 0, or undefined when
// either side is NaN. leftFirst picks which operand is converted first.
int JS_LessThan(RValue* out, const RValue* left, const RValue* right, bool leftFirst);
