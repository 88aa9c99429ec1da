// Three-way comparison of values, and the key operations of string-keyed hash maps.
#pragma once

#include <cmath>
#include <cstdint>

#include "runner/runtime/values/RValue.h"

constexpr int COMPARE_NOT_COMPARABLE = -2;

// 0 equal; -1 l less; 1 l greater or unequal; -2 not comparable.
int RValue_Compare(const RValue* l, const RValue* r, double epsilon, bool reporting);

uint32_t String_HashMurmur3(const char* text);
bool String_Equals(const char* a, const char* b);

// Two numbers of the double kinds (real, bool): equal within epsilon, else ordered by their
// difference; a NaN difference is unequal (1) unless both are infinities. Inline so compiled
// comparisons of two reals need no call; RValue_Compare uses it too.
inline int RValue_CompareDoubles(double l, double r, double epsilon) {
    double d = l - r;
    if (std::isnan(d)) [[unlikely]] {
        if (std::isinf(l) && std::isinf(r)) return 0;
        d = 2 * epsilon;
    }
    if (std::fabs(d) <= epsilon) return 0;
    return d == 0 ? 0 : (d < 0 ? -1 : 1);
}

// The math epsilon that compiled comparisons use (start value 1e-05). Read inline by compiled
// comparisons; only Math_SetEpsilon writes it.
extern double g_MathEpsilon;
inline double Math_GetEpsilon() { return g_MathEpsilon; }
// Keeps 0 < epsilon < 1: a value outside [0, 1) (NaN too) changes nothing, and 0 becomes 1e-11.
void Math_SetEpsilon(double epsilon);
