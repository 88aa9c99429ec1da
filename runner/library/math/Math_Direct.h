// The snapping and rounding rules of the math built-ins, and the native entries
// that compiled script code calls instead of going through the built-in table.
//
// Angles: radians for the plain trigonometric entries, degrees for directions. A direction is
// counter-clockwise from the positive x axis on a screen whose y axis points down, so direction
// 90 points to smaller y. Main thread only.
#pragma once

#include <cmath>
#include <cstdint>

#include "runner/runtime/values/RValue.h"
#include "runner/runtime/values/Math_Real.h"
#include "runner/runtime/values/RValue_Compare.h"

// ---- snapping and rounding ----

// The math epsilon lives with the value comparison (Math_GetEpsilon, Math_SetEpsilon), which
// compiled code hands it to.

// A result smaller in magnitude than the epsilon becomes exactly 0; NaN passes through.
inline double Math_Snap(double x) {
    const double epsilon = Math_GetEpsilon();
    return (x < epsilon && x > -epsilon) ? 0.0 : x;
}

// round: the nearest integer, halves to even, through a 64-bit integer; NaN, infinities and values
// outside the 64-bit range give 0.
double Math_RoundHalfEven(double x);

// ---- direct entries (native arguments and results) ----

// Math_Abs, Math_Sign, Math_Floor, Math_Ceil and Math_Sqr are inline in Math_Real.h.
// Double-precision cosine, snapped (the built-in cos works in single precision).
double Math_Cos(double radians);
double Math_DegToRad(double degrees);
// The lengthdir and point_direction rules in single precision; see the built-ins.
float Math_LengthDirX(float length, float direction);
float Math_LengthDirY(float length, float direction);
float Math_PointDirection(float x1, float y1, float x2, float y2);
// The result (released first) becomes a copy of the largest (smallest) of the n values: the
// earliest wins ties, NaN never replaces the best, no values gives the real 0. Answers result.
RValue* Math_Max(RValue* result, int32_t n, RValue** values);
RValue* Math_Min(RValue* result, int32_t n, RValue** values);

// The index of the largest (smallest) of n values read as doubles by read(i): strict comparison,
// so ties keep the earliest and a NaN never replaces the best (nor is a NaN first value replaced).
// With bestOut, the chosen value as read is kept there too.
template <typename Read>
int32_t Math_ChooseExtreme(int32_t n, bool largest, Read read, double* bestOut = nullptr) {
    int32_t chosen = 0;
    double best = read(0);
    for (int32_t i = 1; i < n; ++i) {
        const double v = read(i);
        if (largest ? v > best : v < best) {
            best = v;
            chosen = i;
        }
    }
    if (bestOut != nullptr) *bestOut = best;
    return chosen;
}

// The sort order of median: -1 when a - b < 0, 0 when it is 0, else 1 (a NaN difference too).
int32_t Median_CompareReals(const double* a, const double* b);
