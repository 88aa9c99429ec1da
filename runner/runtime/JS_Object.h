// Script-object operations on struct and method objects.
#pragma once

#include <cstdint>

#include "runner/runtime/RValue.h"

class ZKObjectBase;

// [[DefaultValue]]: tries the object's valueOf and toString (toString first for a string hint) and
// puts the first primitive result in out. Answers JS_OK, JS_FAILED when neither gives a primitive,
// or JS_EXCEPTION_PENDING.
int JS_DefaultValue(ZKObjectBase* object, RValue* out, uint32_t hintKind);
