// Instance references as built-ins answer them: the id in the low word under the reference tag,
// so that converting the value to an integer gives the id back.
#pragma once

#include <cstdint>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/runtime/kit/Builtin_Kit.h"

inline RValue Instance_RefValue(int32_t id) {
    RValue v = RValue_MakeUndefined();
    v.v64 = int64_t(0x7ff8000000000000ull | uint64_t(uint32_t(id)));
    v.kind = VALUE_REF;
    return v;
}

namespace qn::builtin {
// A reference to the instance, or the real -4 (noone) for none.
inline void SetInstance(RValue* result, const CInstance* instance) {
    if (instance == nullptr) {
        SetReal(result, TARGET_NOONE);
        return;
    }
    ReleaseResult(result);
    *result = Instance_RefValue(instance->id);
}
}  // namespace qn::builtin
