#include "runner/runtime/JS_Object.h"

#include "runner/runtime/JS_Number.h"

// Objects have no members yet, so neither valueOf nor toString can exist: no primitive.
int JS_DefaultValue(ZKObjectBase*, RValue*, uint32_t) { return JS_FAILED; }
