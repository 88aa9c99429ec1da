// The direct math entries and the rules the math built-ins share with them.
//
// Single-precision entries keep every step in float (the constants 3.1415927f and 180.0f
// included): their last bits are what scripts compare against.
#include "runner/library/math/Math_Direct.h"

#include <cmath>

#include "runner/runtime/values/RValue_Convert.h"

namespace {
constexpr float PI_SINGLE = 3.1415927f;
constexpr double PI_DOUBLE = 3.141592653589793;
// lengthdir drops a fraction this small (a float) left over past a whole number.
constexpr float LENGTHDIR_FRACTION = 1e-4f;
// The 64-bit integer range as doubles: [-2^63, 2^63).
constexpr double INT64_LOW = -9223372036854775808.0;
constexpr double INT64_END = 9223372036854775808.0;

float DropSmallFraction(float r) {
    float whole = 0;
    const float fraction = std::modf(r, &whole);
    return std::fabs(fraction) < LENGTHDIR_FRACTION ? whole : r;
}

// The result becomes a copy of the chosen value; it may be one of the values itself.
RValue* CopyChosen(RValue* result, int32_t n, RValue** values, bool largest) {
    if (n <= 0 || values == nullptr) {
        RValue_Free(result);
        *result = RValue_MakeReal(0);
        return result;
    }
    const int32_t chosen = Math_ChooseExtreme(n, largest, [values](int32_t i) { return ZKGetReal(values[i], 0); });
    RValue copy;
    RValue_InitCopy(&copy, values[chosen]);
    RValue_Free(result);
    *result = copy;
    return result;
}
}  // namespace

double Math_RoundHalfEven(double x) {
    // Also false for NaN.
    if (!(x >= INT64_LOW && x < INT64_END)) return 0;
    return static_cast<double>(static_cast<int64_t>(std::nearbyint(x)));
}

double Math_Cos(double radians) { return Math_Snap(std::cos(radians)); }

double Math_DegToRad(double degrees) { return degrees * PI_DOUBLE / 180.0; }

float Math_LengthDirX(float length, float direction) {
    return DropSmallFraction(std::cos(direction * PI_SINGLE / 180.0f) * length);
}

float Math_LengthDirY(float length, float direction) {
    return DropSmallFraction(-(std::sin(direction * PI_SINGLE / 180.0f) * length));
}

float Math_PointDirection(float x1, float y1, float x2, float y2) {
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    if (dx == 0) {
        if (dy > 0) return 270;
        if (dy < 0) return 90;
        return 0;
    }
    const float a = std::atan2(dy, dx) * 180.0f / PI_SINGLE;
    return a <= 0 ? -a : 360.0f - a;
}

RValue* Math_Max(RValue* result, int32_t n, RValue** values) { return CopyChosen(result, n, values, true); }

RValue* Math_Min(RValue* result, int32_t n, RValue** values) { return CopyChosen(result, n, values, false); }

int32_t Median_CompareReals(const double* a, const double* b) {
    const double d = *a - *b;
    if (d < 0) return -1;
    if (d == 0) return 0;
    return 1;
}
