// Three-way comparison of values, and the key operations of string-keyed hash maps.
#pragma once

#include <cstdint>

#include "runner/runtime/values/RValue.h"

constexpr int COMPARE_NOT_COMPARABLE = -2;

// 0 equal; -1 l less; 1 l greater or unequal; -2 not comparable.
int RValue_Compare(const RValue* l, const RValue* r, double epsilon, bool reporting);

uint32_t String_HashMurmur3(const char* text);
bool String_Equals(const char* a, const char* b);

// The math epsilon that compiled comparisons use (start value 1e-05).
double Math_GetEpsilon();
// Keeps 0 < epsilon < 1: a value outside [0, 1) (NaN too) changes nothing, and 0 becomes 1e-11.
void Math_SetEpsilon(double epsilon);
