// The interpreter's call of an extension function by id, which goes up to the extensions floor.
// Kept beside the runtime's hook table rather than in it, as the one hook only the interpreter and
// the extensions use. Until the extensions put theirs in, no id is bound: the call answers false.
#pragma once

#include <cstdint>

#include "runner/runtime/values/RValue.h"

class ZKObjectBase;

// (self, other, id in the extension id space, argument count, arguments, result) → false when no
// function is bound to the id, the result untouched.
using ExtensionCallHook = bool (*)(ZKObjectBase* self, ZKObjectBase* other, int32_t id, int32_t argc, RValue* args,
                                   RValue* result);

// Null puts the neutral default back.
void Runtime_SetExtensionCallHook(ExtensionCallHook hook);
bool Runtime_CallExtension(ZKObjectBase* self, ZKObjectBase* other, int32_t id, int32_t argc, RValue* args,
                           RValue* result);
