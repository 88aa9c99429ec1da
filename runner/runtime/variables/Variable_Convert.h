// How built-in variable setters read the value written: a real as it is, any other kind through
// the general conversion, which reports a kind that is no number. Each setter reads its value in
// full first and changes nothing when the read failed.
#pragma once

#include <cmath>
#include <cstdint>

#include "runner/runtime/errors/Error.h"
#include "runner/runtime/values/RValue.h"
#include "runner/runtime/values/RValue_Convert.h"

// False when the conversion reported the value (inside a try block it has thrown instead).
inline bool Variable_ReadNumber(const RValue* value, double* out) {
    if (RValue_Kind(value) == VALUE_REAL) {
        *out = value->val;
        return true;
    }
    const uint32_t reports = Error_ReportCount();
    const double number = RValue_ToReal(value);
    if (Error_ReportCount() != reports) return false;
    *out = number;
    return true;
}

// Nearest whole number, halves to even, as a 32-bit integer.
inline int32_t Variable_RoundToInt32(double d) { return Real_TruncateToInt32(std::nearbyint(d)); }
// The flag rule: set when the rounded number is 1 or more.
inline bool Variable_Flag(double d) { return std::nearbyint(d) >= 1; }
