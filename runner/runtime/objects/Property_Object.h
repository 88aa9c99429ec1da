// Property objects: how runner-defined classes (weak references, sequences and the rest) expose
// computed members. A property object (class name "Property", object kind 4) holds three pointer
// members: 0 the target store (the object the routines work on; null: the object being read),
// 1 the getter and 2 the setter, native routines with the compiled script function convention.
// Reads and writes of a member that holds one call the routines instead.
#pragma once

#include <climits>
#include <cstdint>

#include "runner/runtime/objects/Object_Base.h"

// The index a whole-value read passes to a getter (no array index).
constexpr int64_t PROPERTY_INDEX_WHOLE = INT32_MIN;

enum PropertyMember : int32_t {
    PROPERTY_MEMBER_TARGET = 0,
    PROPERTY_MEMBER_GETTER = 1,
    PROPERTY_MEMBER_SETTER = 2,
};

// A new property object (getter and setter may be null).
ZKObjectBase* Property_Create(ZKObjectBase* target, PropertyRoutine getter, PropertyRoutine setter);
// True for an object value whose object is a property object. Inline: every member and element
// write asks it.
inline bool Property_IsPropertyValue(const RValue* v) {
    return v->kind == VALUE_OBJECT && v->pObj != nullptr && v->pObj->ObjectKind() == OBJECT_KIND_PROPERTY;
}
// Calls the getter with self = other = the target (member 0, or self when that is null), one
// int64 argument holding the index, and result (released first). Reports "Unable to get property"
// without a getter and "Dynamically bound property called with NULL self" without a target.
void Property_CallGetter(ZKObjectBase* property, ZKObjectBase* self, int64_t index, RValue* result);
