// Helpers the built-in handlers of the library share. Private to runner/library.
#pragma once

#include <cstdint>

#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/values/RValue.h"
#include "runner/runtime/values/RValue_Convert.h"

namespace library {

// A result normally arrives undefined; a handler called as a function object's routine may find a
// value in it, which is released before it is overwritten.
inline void ReleaseResult(RValue* result) {
    if (RValue_IsReferenceKind(result->kind) || RValue_Kind(result) == VALUE_PTR) [[unlikely]]
        RValue_Free(result);
}

inline void SetReal(RValue* result, double d) {
    ReleaseResult(result);
    *result = RValue_MakeReal(d);
}

inline void SetUndefined(RValue* result) {
    ReleaseResult(result);
    *result = RValue_MakeUndefined();
}

// Compiled code calls a built-in of fixed count with that many arguments. A call with fewer (a
// function object called by hand, a hostile caller) must not read past the caller's values: the
// missing ones read as undefined, which the argument readers report as a wrong type.
// Out of line, so that the usual call keeps no frame for the padded copy.
template <int32_t N, BuiltinHandler H>
[[gnu::noinline, gnu::cold]] void WithPaddedArgs(RValue* result, ZKObjectBase* self, ZKObjectBase* other, int32_t argc,
                                                 RValue* args) {
    RValue padded[N];
    for (int32_t i = 0; i < N; ++i) padded[i] = (args != nullptr && i < argc) ? args[i] : RValue_MakeUndefined();
    H(result, self, other, N, padded);
}
template <int32_t N, BuiltinHandler H>
void WithArgs(RValue* result, ZKObjectBase* self, ZKObjectBase* other, int32_t argc, RValue* args) {
    if (argc >= N && args != nullptr) [[likely]] {
        H(result, self, other, argc, args);
        return;
    }
    WithPaddedArgs<N, H>(result, self, other, argc, args);
}

}  // namespace library
