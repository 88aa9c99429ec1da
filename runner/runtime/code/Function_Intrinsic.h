// The internal built-ins ("@@NewQNLObject@@", "@@This@@", "@@throw@@" ...) that compiled code and
// the interpreter reach by row index, like every built-in.
#pragma once

#include <cstdint>

class ZKObjectBase;

// Adds the internal built-ins to the built-in table, in the order the compiled code's row indices
// rely on. Called once at start-up.
void Intrinsic_RegisterBuiltins();

// The first object an id names through the instance iterator (self, other, the global struct, an
// instance id, an object index...), passing over destroyed instances; null when none.
ZKObjectBase* Instance_GetFirstById(ZKObjectBase* self, ZKObjectBase* other, int32_t id);
