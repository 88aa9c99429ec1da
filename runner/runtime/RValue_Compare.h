// Three-way comparison of values, and the key operations of string-keyed hash maps.
#pragma once

#include <cstdint>

#include "runner/runtime/RValue.h"

constexpr int COMPARE_NOT_COMPARABLE = -2;

// 0 equal; -1 l less; 1 l greater or unequal; -2 not comparable.
int RValue_Compare(const RValue* l, const RValue* r, double epsilon, bool reporting);

uint32_t String_HashMurmur3(const char* text);
bool String_Equals(const char* a, const char* b);

// The math epsilon that compiled comparisons use (start value 1e-05).
double Math_GetEpsilon();
void Math_SetEpsilon(double epsilon);
