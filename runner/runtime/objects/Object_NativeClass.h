// Runner-defined script classes (sequences, animation curves, weak references and the like):
// objects whose members are property objects on a shared class prototype, and their text form.
#pragma once

#include "runner/runtime/objects/Object_Base.h"

// "{ name : value, ... }" over the object's members and then those of each prototype up its chain
// (unset members skipped; property objects read through their getters); an object already being
// turned into text shows as the quoted recursion warning. The result (released first) becomes a
// string value.
void NativeClass_ToText(RValue* result, ZKObjectBase* self);
