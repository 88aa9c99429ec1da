// The math built-ins that are a plain function of one real and come down to a few instructions.
// They live below the library that registers them so that compiled code can tell one at its call
// (qn::Call of abs, floor...) and run it inline: the built-in's row holds this same function, so the
// inline way and the handler compute the same result.
#pragma once

#include <cmath>

inline double Math_Abs(double x) { return std::fabs(x); }
// -1, 0 or 1; NaN gives -1 and either zero gives 0.
inline double Math_Sign(double x) {
    if (x > 0) return 1;
    if (x == 0) return 0;
    return -1;  // negative, or NaN
}
inline double Math_Floor(double x) { return std::floor(x); }
inline double Math_Ceil(double x) { return std::ceil(x); }
inline double Math_Sqr(double x) { return x * x; }
// The square root where the built-in gives one; NaN, which leaves it to the handler's report, for a
// negative x or NaN.
inline double Math_SqrtWhereDefined(double x) { return x >= 0 ? std::sqrt(x) : std::nan(""); }
