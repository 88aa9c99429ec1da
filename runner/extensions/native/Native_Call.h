// Calls into native code by call shape. Up to 4 arguments each a double or a text pointer, or 5 to
// 16 doubles, with a double or a text-pointer result: every shape is a function type of its own,
// so each call is made exactly as the platform's calling convention passes that type.
#pragma once

#include <cstdint>

constexpr int32_t NATIVE_MAX_ARGUMENTS = 16;
constexpr int32_t NATIVE_MAX_MIXED_ARGUMENTS = 4;

struct NativeResult {
    double real = 0;
    const char* text = nullptr;
};

// kinds[k] non-zero: argument k is texts[k], else reals[k]. count 0..4.
NativeResult NativeCall_Mixed(void* address, int32_t count, const int32_t* kinds, const double* reals,
                              const char* const* texts, bool textResult);
// count 0..16 doubles.
NativeResult NativeCall_Reals(void* address, int32_t count, const double* reals, bool textResult);
