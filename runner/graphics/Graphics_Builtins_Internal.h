// Helpers that the graphics built-in handlers share. Private to the handler files of this folder.
#pragma once

#include <cstdint>

#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/values/RValue.h"
#include "runner/runtime/values/RValue_Convert.h"

namespace graphics_builtins {

// A result may already hold a value (a handler called as a function object's routine); it is
// released before it is overwritten.
inline void ReleaseResult(RValue* result) {
    if (RValue_IsReferenceKind(result->kind) || RValue_Kind(result) == VALUE_PTR) [[unlikely]]
        RValue_Free(result);
}

inline void SetReal(RValue* result, double d) {
    ReleaseResult(result);
    *result = RValue_MakeReal(d);
}

// The built-in table does not check argument counts; a call with fewer than the handler reads
// (a function object called by hand) gets undefined for the rest instead of reading past the
// caller's values.
template <int32_t N, BuiltinHandler H>
void WithArgs(RValue* result, ZKObjectBase* self, ZKObjectBase* other, int32_t argc, RValue* args) {
    if (argc >= N && args != nullptr) [[likely]] {
        H(result, self, other, argc, args);
        return;
    }
    RValue padded[N > 0 ? N : 1];
    for (int32_t i = 0; i < N; ++i) padded[i] = (args != nullptr && i < argc) ? args[i] : RValue_MakeUndefined();
    H(result, self, other, N, padded);
}

// Arguments are nearly always reals: those are read inline, exactly as the general readers
// would read them, and anything else goes through the general readers (strings, structs, errors).
inline float ArgFloat(const RValue* args, int i) {
    if (RValue_Kind(&args[i]) == VALUE_REAL) [[likely]]
        return static_cast<float>(args[i].val);
    return ZKGetFloat(args, i);
}
inline int32_t ArgInt32(const RValue* args, int i) {
    const double d = args[i].val;
    if (RValue_Kind(&args[i]) == VALUE_REAL && d > -2147483649.0 && d < 2147483648.0) [[likely]]
        return static_cast<int32_t>(d);
    return ZKGetInt32(args, i);
}

}  // namespace graphics_builtins

#define QN_GRAPHICS_HANDLER(name)                                                                      \
    void name([[maybe_unused]] RValue* result, [[maybe_unused]] ZKObjectBase* self,                      \
              [[maybe_unused]] ZKObjectBase* other, [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue* args)
