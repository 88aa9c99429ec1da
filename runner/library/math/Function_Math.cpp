// The math built-ins and the registrar of the math source area.
//
// Every result is a real. Arguments are read in double precision unless a built-in says single
// (ReadFloat): those compute in float throughout and widen the result at the end. Trigonometric
// results snap to 0 below the math epsilon. Only sqrt and the arc functions check their domain;
// everything else gives the C library's NaN and infinities.
#include "runner/library/math/Function_Math.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "runner/library/math/Math_Direct.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/values/RValue_Compare.h"

namespace {

using namespace qn::builtin;

constexpr double PI_DOUBLE = 3.141592653589793;

double Degrees(double radians) { return radians * 180.0 / PI_DOUBLE; }
double Radians(double degrees) { return degrees * PI_DOUBLE / 180.0; }

// ---- rounding and elementary ----

double Frac(double x) {
    double whole = 0;
    return std::modf(x, &whole);  // keeps the sign; infinities give a signed zero
}
double Exp(double x) { return std::exp(x); }
double Ln(double x) { return std::log(x); }
double Log2(double x) { return std::log(x) / std::log(2.0); }
double Log10(double x) { return std::log10(x); }

QN_BUILTIN_HANDLER(F_Sqrt) {
    const double x = ReadReal(args, 0);
    if (std::isnan(x)) return Error_Report("Cannot apply sqrt to NaN");
    if (x < 0) return Error_Report("Cannot apply sqrt to negative number.");
    SetReal(result, Math_SqrtWhereDefined(x));
}

QN_BUILTIN_HANDLER(F_Power) {
    const double x = ReadReal(args, 0);
    SetReal(result, std::pow(x, ReadReal(args, 1)));
}

QN_BUILTIN_HANDLER(F_LogN) {
    const double base = ReadReal(args, 0);
    SetReal(result, std::log(ReadReal(args, 1)) / std::log(base));
}

// ---- trigonometry ----

double Sin(double x) { return Math_Snap(std::sin(x)); }
// In single precision, as the built-in always was; compiled code's Math_Cos is the double one.
double CosSingle(double x) { return Math_Snap(static_cast<double>(std::cos(static_cast<float>(x)))); }
double Tan(double x) { return Math_Snap(std::tan(x)); }
double Atan(double x) { return Math_Snap(std::atan(x)); }
double DSin(double d) { return Math_Snap(std::sin(Radians(d))); }
double DCos(double d) { return Math_Snap(std::cos(Radians(d))); }
double DTan(double d) { return Math_Snap(std::tan(Radians(d))); }
double DAtan(double x) { return Math_Snap(Degrees(std::atan(x))); }

enum class ArcKind { Sine, Cosine };
enum class ArcUnit { Radians, Degrees };

// The arc functions accept arguments up to the epsilon outside [-1, 1] and clamp them. NaN for any
// other argument (NaN too), which the built-in reports: never an arc's value.
template <ArcKind KIND, ArcUnit UNIT>
double ArcWhereDefined(double x) {
    const double epsilon = Math_GetEpsilon();
    if (!(x >= -1 - epsilon && x <= 1 + epsilon)) return std::nan("");
    x = std::clamp(x, -1.0, 1.0);
    double r = KIND == ArcKind::Sine ? std::asin(x) : std::acos(x);
    if (UNIT == ArcUnit::Degrees) r = Degrees(r);
    return Math_Snap(r);
}
// arcsin reads its argument in single precision.
double ArcSinWhereDefined(double x) {
    return ArcWhereDefined<ArcKind::Sine, ArcUnit::Radians>(static_cast<double>(static_cast<float>(x)));
}

template <ArcKind KIND, ArcUnit UNIT>
void Arc(RValue* result, double x) {
    const double r = ArcWhereDefined<KIND, UNIT>(x);
    if (std::isnan(r)) {
        Error_Report(KIND == ArcKind::Sine ? "Error in function arcsin()." : "Error in function arccos().");
        return;
    }
    SetReal(result, r);
}

QN_BUILTIN_HANDLER(F_ArcSin) {
    Arc<ArcKind::Sine, ArcUnit::Radians>(result, static_cast<double>(ReadFloat(args, 0)));
}
QN_BUILTIN_HANDLER(F_ArcCos) { Arc<ArcKind::Cosine, ArcUnit::Radians>(result, ReadReal(args, 0)); }
QN_BUILTIN_HANDLER(F_DArcSin) { Arc<ArcKind::Sine, ArcUnit::Degrees>(result, ReadReal(args, 0)); }
QN_BUILTIN_HANDLER(F_DArcCos) { Arc<ArcKind::Cosine, ArcUnit::Degrees>(result, ReadReal(args, 0)); }

QN_BUILTIN_HANDLER(F_ArcTan2) {
    const double y = ReadReal(args, 0);
    SetReal(result, Math_Snap(std::atan2(y, ReadReal(args, 1))));
}
QN_BUILTIN_HANDLER(F_DArcTan2) {
    const double y = ReadReal(args, 0);
    SetReal(result, Math_Snap(Degrees(std::atan2(y, ReadReal(args, 1)))));
}

// ---- aggregates ----

// The chosen argument itself is the result. A real one is the value its comparison read, so the
// result's number comes from that register rather than from a read at the chosen address, which
// would wait for the whole comparison first.
void SetChosen(RValue* result, const RValue* args, int32_t chosen, double best) {
    const RValue& picked = args[chosen];
    if (RValue_Kind(&picked) == VALUE_REAL && HoldsNothing(result)) [[likely]] {
        result->val = best;
        std::memcpy(reinterpret_cast<char*>(result) + offsetof(RValue, flags),
                    reinterpret_cast<const char*>(&picked) + offsetof(RValue, flags), sizeof(uint64_t));
        return;
    }
    SetCopy(result, picked);
}

// min and max of any arguments: each read as a real, in order (a reader reports what it cannot
// read), the first of equal extremes chosen.
template <bool LARGEST>
[[gnu::noinline]] void ChooseExtremeRead(RValue* result, int32_t argc, const RValue* args) {
    if (argc <= 0) return SetReal(result, 0);
    double best;
    const int32_t chosen = Math_ChooseExtreme(argc, LARGEST, [args](int32_t i) { return ReadReal(args, i); }, &best);
    SetChosen(result, args, chosen, best);
}

// The usual call, every argument a real and a result that holds nothing: the same choice made
// straight from the values. Nothing on this way calls out, so the handler keeps nothing in saved
// registers; every other call is handed to the way above.
template <bool LARGEST>
void ChooseExtreme(RValue* result, int32_t argc, const RValue* args) {
    bool reals = argc > 0 && args != nullptr && HoldsNothing(result);
    for (int32_t i = 0; i < argc && reals; ++i) reals = RValue_Kind(&args[i]) == VALUE_REAL;
    if (!reals) [[unlikely]]
        return ChooseExtremeRead<LARGEST>(result, argc, args);
    // The chosen one's flags and kind word are carried along with its number, so the result waits
    // for no read at the chosen address.
    const auto highHalf = [args](int32_t i) {
        uint64_t high;
        std::memcpy(&high, reinterpret_cast<const char*>(&args[i]) + offsetof(RValue, flags), sizeof high);
        return high;
    };
    double best = args[0].val;
    uint64_t high = highHalf(0);
    for (int32_t i = 1; i < argc; ++i) {
        const double v = args[i].val;
        const bool better = LARGEST ? v > best : v < best;
        best = better ? v : best;
        high = better ? highHalf(i) : high;
    }
    result->val = best;
    std::memcpy(reinterpret_cast<char*>(result) + offsetof(RValue, flags), &high, sizeof high);
}

QN_BUILTIN_HANDLER(F_Max) { ChooseExtreme<true>(result, argc, args); }
QN_BUILTIN_HANDLER(F_Min) { ChooseExtreme<false>(result, argc, args); }

QN_BUILTIN_HANDLER(F_Mean) {
    if (argc <= 0) return SetReal(result, 0);
    double sum = 0;
    for (int32_t i = 0; i < argc; ++i) sum += ReadReal(args, i);
    SetReal(result, sum / argc);
}

// The middle value, the upper one of an even count. NaNs sort after every number (their
// difference with anything compares as greater), so the sort never sees an order that is not one.
QN_BUILTIN_HANDLER(F_Median) {
    if (argc <= 0) return SetReal(result, 0);
    std::vector<double> values(static_cast<size_t>(argc));
    for (int32_t i = 0; i < argc; ++i) values[size_t(i)] = ReadReal(args, i);
    const auto numbers = std::partition(values.begin(), values.end(), [](double v) { return !std::isnan(v); });
    std::sort(values.begin(), numbers, [](double a, double b) { return Median_CompareReals(&a, &b) < 0; });
    SetReal(result, values[size_t(argc / 2)]);
}

// ---- interpolation ----

QN_BUILTIN_HANDLER(F_Clamp) {
    const double value = ReadReal(args, 0);
    const double low = ReadReal(args, 1);
    const double high = ReadReal(args, 2);
    const double m = low > value ? low : value;
    SetReal(result, high < m ? high : m);
}

QN_BUILTIN_HANDLER(F_Lerp) {
    const double a = ReadReal(args, 0);
    const double b = ReadReal(args, 1);
    SetReal(result, a + (b - a) * ReadReal(args, 2));
}

// ---- geometry ----

QN_BUILTIN_HANDLER(F_PointDirection) {
    const float x1 = ReadFloat(args, 0);
    const float y1 = ReadFloat(args, 1);
    const float x2 = ReadFloat(args, 2);
    SetReal(result, Math_PointDirection(x1, y1, x2, ReadFloat(args, 3)));
}

QN_BUILTIN_HANDLER(F_PointDistance) {
    const float dx = ReadFloat(args, 2) - ReadFloat(args, 0);
    const float dy = ReadFloat(args, 3) - ReadFloat(args, 1);
    SetReal(result, std::sqrt(dx * dx + dy * dy));
}

QN_BUILTIN_HANDLER(F_PointDistance3D) {
    const float dx = ReadFloat(args, 3) - ReadFloat(args, 0);
    const float dy = ReadFloat(args, 4) - ReadFloat(args, 1);
    const float dz = ReadFloat(args, 5) - ReadFloat(args, 2);
    SetReal(result, std::sqrt(dx * dx + dy * dy + dz * dz));
}

QN_BUILTIN_HANDLER(F_LengthDirX) {
    const float length = ReadFloat(args, 0);
    SetReal(result, Math_LengthDirX(length, ReadFloat(args, 1)));
}

QN_BUILTIN_HANDLER(F_LengthDirY) {
    const float length = ReadFloat(args, 0);
    SetReal(result, Math_LengthDirY(length, ReadFloat(args, 1)));
}

QN_BUILTIN_HANDLER(F_DotProduct) {
    const double x1 = ReadReal(args, 0), y1 = ReadReal(args, 1);
    const double x2 = ReadReal(args, 2), y2 = ReadReal(args, 3);
    SetReal(result, x1 * x2 + y1 * y2);
}

QN_BUILTIN_HANDLER(F_DotProduct3D) {
    const double x1 = ReadReal(args, 0), y1 = ReadReal(args, 1), z1 = ReadReal(args, 2);
    const double x2 = ReadReal(args, 3), y2 = ReadReal(args, 4), z2 = ReadReal(args, 5);
    SetReal(result, x1 * x2 + y1 * y2 + z1 * z2);
}

// No guard against zero vectors: they give NaN or an infinity, as scripts have always seen.
QN_BUILTIN_HANDLER(F_DotProductNormalised) {
    const float x1 = ReadFloat(args, 0), y1 = ReadFloat(args, 1);
    const float x2 = ReadFloat(args, 2), y2 = ReadFloat(args, 3);
    const float lengths = std::sqrt(x2 * x2 + y2 * y2) * std::sqrt(x1 * x1 + y1 * y1);
    SetReal(result, (x1 * x2 + y1 * y2) / lengths);
}

QN_BUILTIN_HANDLER(F_DotProduct3DNormalised) {
    const float x1 = ReadFloat(args, 0), y1 = ReadFloat(args, 1), z1 = ReadFloat(args, 2);
    const float x2 = ReadFloat(args, 3), y2 = ReadFloat(args, 4), z2 = ReadFloat(args, 5);
    const float lengths = std::sqrt(x2 * x2 + y2 * y2 + z2 * z2) * std::sqrt(x1 * x1 + y1 * y1 + z1 * z1);
    SetReal(result, (x1 * x2 + y1 * y2 + z1 * z2) / lengths);
}

// a - b wrapped into [-180, 180); fmod keeps the dividend's sign, hence the second turn by 540.
QN_BUILTIN_HANDLER(F_AngleDifference) {
    const float a = ReadFloat(args, 0);
    const float b = ReadFloat(args, 1);
    float d = std::fmod(a - b, 360.0f);
    d = std::fmod(d + 540.0f, 360.0f);
    SetReal(result, d - 180.0f);
}

// ---- the epsilon and the class tests ----

QN_BUILTIN_HANDLER(F_MathSetEpsilon) {
    Math_SetEpsilon(ReadReal(args, 0));
}

QN_BUILTIN_HANDLER(F_MathGetEpsilon) {
    SetReal(result, Math_GetEpsilon());
}

// Reads a double with the reporter's suppression switch raised: an argument that is no number
// reads as 0 without a message. The switch and the suppressed-error flag are put back after.
double ReadRealQuietly(RValue* args) {
    const bool wasSuppressed = Error_IsSuppressed();
    const bool hadError = Error_SuppressedErrorOccurred();
    Error_SetSuppressed(true);
    const double x = ReadReal(args, 0);
    Error_SetSuppressed(wasSuppressed);
    if (!hadError) Error_ClearSuppressedError();
    return x;
}

QN_BUILTIN_HANDLER(F_IsNan) {
    SetReal(result, std::isnan(ReadRealQuietly(args)) ? 1 : 0);
}

QN_BUILTIN_HANDLER(F_IsInfinity) {
    SetReal(result, std::isinf(ReadRealQuietly(args)) ? 1 : 0);
}

// Rows in their fixed order; the registrar puts the other areas' groups between them.
constexpr BuiltinRow MATH_ROUNDING_AND_TRIGONOMETRY_ROWS[] = {
    RealRow<Math_Abs>("abs", "x -> real", "x without its sign"),
    RealRow<Math_Sign>("sign", "x -> real", "-1, 0 or 1 as x is negative, zero or positive"),
    RealRow<Math_RoundHalfEven>("round", "x -> real", "the nearest whole number, halves to the even one"),
    RealRow<Math_Floor>("floor", "x -> real", "the largest whole number not above x"),
    RealRow<Math_Ceil>("ceil", "x -> real", "the smallest whole number not below x"),
    RealRow<Frac>("frac", "x -> real", "the part of x after the point, with x's sign"),
    PartlyRealRow<F_Sqrt, Math_SqrtWhereDefined>("sqrt", "x -> real", "the square root; a negative x or NaN is reported"),
    RealRow<Math_Sqr>("sqr", "x -> real", "x times x"),
    RealRow<Exp>("exp", "x -> real", "e to the power x"),
    RealRow<Ln>("ln", "x -> real", "the natural logarithm of x"),
    RealRow<Log2>("log2", "x -> real", "the base-2 logarithm of x"),
    RealRow<Log10>("log10", "x -> real", "the base-10 logarithm of x"),
    Guarded<1, F_IsNan>("is_nan", "x -> real", "1 when x is NaN, else 0"),
    Guarded<1, F_IsInfinity>("is_infinity", "x -> real", "1 when x is an infinity, else 0"),

    RealRow<Sin>("sin", "radians -> real", "the sine of an angle in radians"),
    RealRow<CosSingle>("cos", "radians -> real", "the cosine of an angle in radians"),
    RealRow<Tan>("tan", "radians -> real", "the tangent of an angle in radians"),
    PartlyRealRow<F_ArcSin, ArcSinWhereDefined>("arcsin", "x -> real", "the arc sine of x, in radians"),
    PartlyRealRow<F_ArcCos, ArcWhereDefined<ArcKind::Cosine, ArcUnit::Radians>>("arccos", "x -> real",
                                                                              "the arc cosine of x, in radians"),
    RealRow<Atan>("arctan", "x -> real", "the arc tangent of x, in radians"),
    Guarded<2, F_ArcTan2>("arctan2", "y, x -> real", "the angle of the point (x, y) from the x axis, in radians"),
    RealRow<DSin>("dsin", "degrees -> real", "the sine of an angle in degrees"),
    RealRow<DCos>("dcos", "degrees -> real", "the cosine of an angle in degrees"),
    RealRow<DTan>("dtan", "degrees -> real", "the tangent of an angle in degrees"),
    PartlyRealRow<F_DArcSin, ArcWhereDefined<ArcKind::Sine, ArcUnit::Degrees>>("darcsin", "x -> real",
                                                                             "the arc sine of x, in degrees"),
    PartlyRealRow<F_DArcCos, ArcWhereDefined<ArcKind::Cosine, ArcUnit::Degrees>>("darccos", "x -> real",
                                                                               "the arc cosine of x, in degrees"),
    RealRow<DAtan>("darctan", "x -> real", "the arc tangent of x, in degrees"),
    Guarded<2, F_DArcTan2>("darctan2", "y, x -> real", "the angle of the point (x, y) from the x axis, in degrees"),

    RealRow<Math_DegToRad>("degtorad", "degrees -> real", "degrees turned into radians"),
    RealRow<Degrees>("radtodeg", "radians -> real", "radians turned into degrees"),
    Guarded<2, F_Power>("power", "x, n -> real", "x to the power n"),
    Guarded<2, F_LogN>("logn", "base, x -> real", "the logarithm of x to the base given first"),
    {"min", F_Min, -1, "value... -> any", "the smallest of the values (0 without any)"},
    {"max", F_Max, -1, "value... -> any", "the largest of the values (0 without any)"},
    {"mean", F_Mean, -1, "value... -> real", "the average of the numbers (0 without any)"},
    {"median", F_Median, -1, "value... -> real", "the middle one of the numbers, of an even count the higher of the two (0 without any)"},
};

constexpr BuiltinRow MATH_INTERPOLATION_ROWS[] = {
    Guarded<3, F_Clamp>("clamp", "value, low, high -> real", "value held between low and high"),
    Guarded<3, F_Lerp>("lerp", "a, b, amount -> real", "the value amount of the way from a to b, not clamped"),
};

constexpr BuiltinRow MATH_GEOMETRY_ROWS[] = {
    Guarded<4, F_PointDirection>("point_direction", "x1, y1, x2, y2 -> real",
        "the direction from the first point to the second: degrees counter-clockwise, y down (up is 90)"),
    Guarded<4, F_PointDistance>("point_distance", "x1, y1, x2, y2 -> real", "the distance between two points"),
    Guarded<6, F_PointDistance3D>("point_distance_3d", "x1, y1, z1, x2, y2, z2 -> real",
        "the distance between two points in space"),
    Guarded<2, F_LengthDirX>("lengthdir_x", "length, direction -> real",
        "the x part of a vector of that length and direction (degrees)"),
    Guarded<2, F_LengthDirY>("lengthdir_y", "length, direction -> real",
        "the y part of a vector of that length and direction (degrees, y down)"),
    Guarded<4, F_DotProduct>("dot_product", "x1, y1, x2, y2 -> real", "the dot product of two vectors"),
    Guarded<6, F_DotProduct3D>("dot_product_3d", "x1, y1, z1, x2, y2, z2 -> real",
        "the dot product of two vectors in space"),
    Guarded<4, F_DotProductNormalised>("dot_product_normalised", "x1, y1, x2, y2 -> real",
        "the dot product of two vectors divided by both lengths"),
    Guarded<4, F_DotProductNormalised>("dot_product_normalized"),
    Guarded<6, F_DotProduct3DNormalised>("dot_product_3d_normalised", "x1, y1, z1, x2, y2, z2 -> real",
        "the dot product of two vectors in space divided by both lengths"),
    Guarded<6, F_DotProduct3DNormalised>("dot_product_3d_normalized"),
    Guarded<1, F_MathSetEpsilon>("math_set_epsilon", "epsilon -> none",
        "sets how near two numbers must be for comparisons to call them equal"),
    {"math_get_epsilon", F_MathGetEpsilon, 0, "-> real",
     "how near two numbers must be for comparisons to call them equal"},
    // Entered with a count of 1 although it reads two arguments; compiled code relies on the row.
    {"angle_difference", WithArgs<2, F_AngleDifference>, 1, "a, b -> real",
     "a minus b in degrees, wrapped into -180 to 180"},
};

}  // namespace

void Math_RegisterBuiltins() {
    Types_RegisterBuiltins();
    Array_RegisterBuiltins();
    Random_RegisterBuiltins();
    RegisterBuiltins(MATH_ROUNDING_AND_TRIGONOMETRY_ROWS);
    RandomChoose_RegisterBuiltins();
    RegisterBuiltins(MATH_INTERPOLATION_ROWS);
    String_RegisterBuiltins();
    RegisterBuiltins(MATH_GEOMETRY_ROWS);
    WeakRef_RegisterBuiltins();
}
