// The math built-ins and the registrar of the math source area.
//
// Every result is a real. Arguments are read in double precision unless a built-in says single
// (ZKGetFloat): those compute in float throughout and widen the result at the end. Trigonometric
// results snap to 0 below the math epsilon. Only sqrt and the arc functions check their domain;
// everything else gives the C library's NaN and infinities.
#include "runner/library/Function_Math.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "runner/library/Library_Internal.h"
#include "runner/library/Math_Direct.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/values/RValue_Compare.h"
#include "runner/runtime/values/RValue_Convert.h"

using library::ReadReal;
using library::SetReal;
using library::WithArgs;

namespace {

constexpr double PI_DOUBLE = 3.141592653589793;

double Degrees(double radians) { return radians * 180.0 / PI_DOUBLE; }
double Radians(double degrees) { return degrees * PI_DOUBLE / 180.0; }

// The two object parameters stay unnamed because these handlers work from their arguments alone.
// Handlers of a fixed count cast argc to void, since WithArgs has already made sure that enough
// arguments are there.
#define QN_MATH_HANDLER(name) void name(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t argc, RValue* args)

// A built-in of one double argument and one double result.
template <double (*F)(double)>
void UnaryReal(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t, RValue* args) {
    // F is a template argument, so each instance is a plain function with the handler signature
    // and can go into the table without carrying state. Index 0 is readable because the rows wrap
    // this in WithArgs<1, ...>, which pads a missing argument with undefined.
    SetReal(result, F(ReadReal(args, 0)));
}

// ---- rounding and elementary ----

double Floor(double x) { return std::floor(x); }
double Ceil(double x) { return std::ceil(x); }
double Frac(double x) {
    double whole = 0;
    return std::modf(x, &whole);  // keeps the sign; infinities give a signed zero
}
double Sqr(double x) { return x * x; }
double Exp(double x) { return std::exp(x); }
double Ln(double x) { return std::log(x); }
// Computed as a quotient of natural logarithms, so the last bit can differ from what std::log2
// gives, even for some exact powers of two.
double Log2(double x) { return std::log(x) / std::log(2.0); }
double Log10(double x) { return std::log10(x); }

QN_MATH_HANDLER(F_Sqrt) {
    (void)argc;
    const double x = ReadReal(args, 0);
    // NaN needs its own test, because x < 0 is false for it and it would pass as valid. If the
    // reporter returns (errors suppressed), the handler leaves without writing a result.
    if (std::isnan(x)) return Error_Report("Cannot apply sqrt to NaN");
    if (x < 0) return Error_Report("Cannot apply sqrt to negative number.");
    SetReal(result, std::sqrt(x));
}

QN_MATH_HANDLER(F_Power) {
    (void)argc;
    // Held in a local so that argument 0 is read, and any wrong type in it reported, before
    // argument 1. As two operands of one call their order would be unspecified.
    const double x = ReadReal(args, 0);
    SetReal(result, std::pow(x, ReadReal(args, 1)));
}

QN_MATH_HANDLER(F_LogN) {
    (void)argc;
    const double base = ReadReal(args, 0);
    // The base comes first: 10 and 100 give log(100) / log(10) = 2. Base 1 divides by zero, giving
    // an infinity, or NaN when the value is 1 as well.
    SetReal(result, std::log(ReadReal(args, 1)) / std::log(base));
}

// ---- trigonometry ----

double Sin(double x) { return Math_Snap(std::sin(x)); }
// In single precision, as the built-in always was; compiled code's Math_Cos is the double one.
double CosSingle(double x) { return Math_Snap(static_cast<double>(std::cos(static_cast<float>(x)))); }
double Tan(double x) { return Math_Snap(std::tan(x)); }
double Atan(double x) { return Math_Snap(std::atan(x)); }
// The snap matters for angles such as 180: pi is not exact in a double, so the sine comes out near
// 1.2e-16 and becomes 0 only while the epsilon is larger than that.
double DSin(double d) { return Math_Snap(std::sin(Radians(d))); }
double DCos(double d) { return Math_Snap(std::cos(Radians(d))); }
double DTan(double d) { return Math_Snap(std::tan(Radians(d))); }
// Snapped after the conversion, so the epsilon is compared with degrees here and with radians in
// Atan.
double DAtan(double x) { return Math_Snap(Degrees(std::atan(x))); }

enum class ArcKind { Sine, Cosine };
enum class ArcUnit { Radians, Degrees };

// The arc functions accept arguments up to the epsilon outside [-1, 1] and clamp them.
void Arc(RValue* result, double x, ArcKind kind, ArcUnit unit) {
    const double epsilon = Math_GetEpsilon();
    // Written as a negated range test so that NaN, which fails both comparisons, takes the error
    // path too. As x < low || x > high it would slip through.
    if (!(x >= -1 - epsilon && x <= 1 + epsilon)) {
        Error_Report(kind == ArcKind::Sine ? "Error in function arcsin()." : "Error in function arccos().");
        return;
    }
    // Without the clamp a value just past the end would give NaN. With an epsilon of 0.00001, an
    // argument of 1.000001 passes the test above, becomes 1 and gives an arc sine of pi / 2.
    x = std::clamp(x, -1.0, 1.0);
    double r = kind == ArcKind::Sine ? std::asin(x) : std::acos(x);
    if (unit == ArcUnit::Degrees) r = Degrees(r);
    // The snap comes after the unit change, so for the degree variants the epsilon is a threshold
    // in degrees.
    SetReal(result, Math_Snap(r));
}

QN_MATH_HANDLER(F_ArcSin) {
    (void)argc;
    // Only the argument is narrowed to float; Arc still works in double. The other three arc
    // handlers read a double, so the same argument can give slightly different digits here.
    Arc(result, static_cast<double>(ZKGetFloat(args, 0)), ArcKind::Sine, ArcUnit::Radians);
}
QN_MATH_HANDLER(F_ArcCos) {
    (void)argc;
    Arc(result, ReadReal(args, 0), ArcKind::Cosine, ArcUnit::Radians);
}
QN_MATH_HANDLER(F_DArcSin) {
    (void)argc;
    Arc(result, ReadReal(args, 0), ArcKind::Sine, ArcUnit::Degrees);
}
QN_MATH_HANDLER(F_DArcCos) {
    (void)argc;
    Arc(result, ReadReal(args, 0), ArcKind::Cosine, ArcUnit::Degrees);
}

QN_MATH_HANDLER(F_ArcTan2) {
    (void)argc;
    const double y = ReadReal(args, 0);
    SetReal(result, Math_Snap(std::atan2(y, ReadReal(args, 1))));
}
QN_MATH_HANDLER(F_DArcTan2) {
    (void)argc;
    const double y = ReadReal(args, 0);
    // Both signs count towards the quadrant: y = 1 and x = -1 give 135 degrees, where the arc
    // tangent of y / x would give -45.
    SetReal(result, Math_Snap(Degrees(std::atan2(y, ReadReal(args, 1)))));
}

// ---- aggregates ----

QN_MATH_HANDLER(F_Max) {
    // The row is registered without WithArgs, so a call with no arguments does arrive here and
    // must be answered before args is touched.
    if (argc <= 0) return SetReal(result, 0);
    const int32_t chosen = Math_ChooseExtreme(argc, true, [args](int32_t i) { return ReadReal(args, i); });
    // The chosen argument itself is copied, not the double it was compared as, so the result keeps
    // that argument's kind. SetReal is not used on this path, so the old result has to be released
    // here first.
    RValue_Free(result);
    RValue_InitCopy(result, &args[chosen]);
}

QN_MATH_HANDLER(F_Min) {
    if (argc <= 0) return SetReal(result, 0);
    const int32_t chosen = Math_ChooseExtreme(argc, false, [args](int32_t i) { return ReadReal(args, i); });
    RValue_Free(result);
    RValue_InitCopy(result, &args[chosen]);
}

QN_MATH_HANDLER(F_Mean) {
    // Also keeps the division below from being 0 / 0, which would give NaN.
    if (argc <= 0) return SetReal(result, 0);
    double sum = 0;
    for (int32_t i = 0; i < argc; ++i) sum += ReadReal(args, i);
    SetReal(result, sum / argc);
}

// The middle value, the upper one of an even count. NaNs sort after every number (their
// difference with anything compares as greater), so the sort never sees an order that is not one.
QN_MATH_HANDLER(F_Median) {
    if (argc <= 0) return SetReal(result, 0);
    std::vector<double> values(static_cast<size_t>(argc));
    for (int32_t i = 0; i < argc; ++i) values[size_t(i)] = ReadReal(args, i);
    // Moves the NaNs behind the numbers and returns the boundary, so the sort covers the numbers
    // alone. A comparator that saw NaN would break the strict ordering std::sort requires, which
    // is undefined behaviour.
    const auto numbers = std::partition(values.begin(), values.end(), [](double v) { return !std::isnan(v); });
    std::sort(values.begin(), numbers, [](double a, double b) { return Median_CompareReals(&a, &b) < 0; });
    // NaNs still count towards the position: 1, 2, 3, 4 gives index 2, the value 3, while NaN, 1,
    // 2 is ordered 1, 2, NaN and gives 2.
    SetReal(result, values[size_t(argc / 2)]);
}

// ---- interpolation ----

QN_MATH_HANDLER(F_Clamp) {
    (void)argc;
    const double value = ReadReal(args, 0);
    const double low = ReadReal(args, 1);
    const double high = ReadReal(args, 2);
    // The low bound is applied first and the high bound last, so with crossed bounds the high one
    // wins: value 5, low 10, high 3 gives 10, then 3. A NaN value fails both comparisons and comes
    // through as NaN.
    const double m = low > value ? low : value;
    SetReal(result, high < m ? high : m);
}

QN_MATH_HANDLER(F_Lerp) {
    (void)argc;
    const double a = ReadReal(args, 0);
    const double b = ReadReal(args, 1);
    // The amount is not limited to 0..1, so it extrapolates: from 10 to 20 by 1.5 gives 25.
    SetReal(result, a + (b - a) * ReadReal(args, 2));
}

// ---- geometry ----

QN_MATH_HANDLER(F_PointDirection) {
    (void)argc;
    const float x1 = ZKGetFloat(args, 0);
    const float y1 = ZKGetFloat(args, 1);
    const float x2 = ZKGetFloat(args, 2);
    SetReal(result, Math_PointDirection(x1, y1, x2, ZKGetFloat(args, 3)));
}

QN_MATH_HANDLER(F_PointDistance) {
    (void)argc;
    const float dx = ZKGetFloat(args, 2) - ZKGetFloat(args, 0);
    const float dy = ZKGetFloat(args, 3) - ZKGetFloat(args, 1);
    // The float overload of sqrt is used and its result widened. The squares are floats too, so a
    // difference beyond about 1.8e19 overflows to infinity even though the distance itself would
    // fit.
    SetReal(result, std::sqrt(dx * dx + dy * dy));
}

QN_MATH_HANDLER(F_PointDistance3D) {
    (void)argc;
    const float dx = ZKGetFloat(args, 3) - ZKGetFloat(args, 0);
    const float dy = ZKGetFloat(args, 4) - ZKGetFloat(args, 1);
    const float dz = ZKGetFloat(args, 5) - ZKGetFloat(args, 2);
    SetReal(result, std::sqrt(dx * dx + dy * dy + dz * dz));
}

QN_MATH_HANDLER(F_LengthDirX) {
    (void)argc;
    const float length = ZKGetFloat(args, 0);
    SetReal(result, Math_LengthDirX(length, ZKGetFloat(args, 1)));
}

QN_MATH_HANDLER(F_LengthDirY) {
    (void)argc;
    const float length = ZKGetFloat(args, 0);
    SetReal(result, Math_LengthDirY(length, ZKGetFloat(args, 1)));
}

QN_MATH_HANDLER(F_DotProduct) {
    (void)argc;
    const double x1 = ReadReal(args, 0), y1 = ReadReal(args, 1);
    const double x2 = ReadReal(args, 2), y2 = ReadReal(args, 3);
    SetReal(result, x1 * x2 + y1 * y2);
}

QN_MATH_HANDLER(F_DotProduct3D) {
    (void)argc;
    const double x1 = ReadReal(args, 0), y1 = ReadReal(args, 1), z1 = ReadReal(args, 2);
    const double x2 = ReadReal(args, 3), y2 = ReadReal(args, 4), z2 = ReadReal(args, 5);
    SetReal(result, x1 * x2 + y1 * y2 + z1 * z2);
}

// No guard against zero vectors: they give NaN or an infinity, as scripts have always seen.
QN_MATH_HANDLER(F_DotProductNormalised) {
    (void)argc;
    const float x1 = ZKGetFloat(args, 0), y1 = ZKGetFloat(args, 1);
    const float x2 = ZKGetFloat(args, 2), y2 = ZKGetFloat(args, 3);
    // Taking the two roots before multiplying keeps the intermediate in float range: lengths of
    // 1e10 multiply to 1e20, whereas the product of their squares, 1e40, would overflow.
    const float lengths = std::sqrt(x2 * x2 + y2 * y2) * std::sqrt(x1 * x1 + y1 * y1);
    // For (3, 4) and (4, 3) this is 24 / 25 = 0.96, the cosine of the angle between them.
    SetReal(result, (x1 * x2 + y1 * y2) / lengths);
}

QN_MATH_HANDLER(F_DotProduct3DNormalised) {
    (void)argc;
    const float x1 = ZKGetFloat(args, 0), y1 = ZKGetFloat(args, 1), z1 = ZKGetFloat(args, 2);
    const float x2 = ZKGetFloat(args, 3), y2 = ZKGetFloat(args, 4), z2 = ZKGetFloat(args, 5);
    const float lengths = std::sqrt(x2 * x2 + y2 * y2 + z2 * z2) * std::sqrt(x1 * x1 + y1 * y1 + z1 * z1);
    SetReal(result, (x1 * x2 + y1 * y2 + z1 * z2) / lengths);
}

// a - b wrapped into [-180, 180); fmod keeps the dividend's sign, hence the second turn by 540.
QN_MATH_HANDLER(F_AngleDifference) {
    (void)argc;
    const float a = ZKGetFloat(args, 0);
    const float b = ZKGetFloat(args, 1);
    float d = std::fmod(a - b, 360.0f);
    // The first remainder lies between -360 and 360, so adding 540 makes it positive and this one
    // lands in [0, 360). For 10 and 350: -340, then 200, then 20 after the final subtraction. A
    // difference of exactly 180 comes out as -180.
    d = std::fmod(d + 540.0f, 360.0f);
    SetReal(result, d - 180.0f);
}

// ---- the epsilon and the class tests ----

QN_MATH_HANDLER(F_MathSetEpsilon) {
    (void)result;
    (void)argc;
    // Changes the tolerance Arc reads on its next call as well as the snapping. The result is left
    // as it arrived.
    Math_SetEpsilon(ReadReal(args, 0));
}

QN_MATH_HANDLER(F_MathGetEpsilon) {
    (void)argc;
    (void)args;
    SetReal(result, Math_GetEpsilon());
}

// Reads a double with the reporter's suppression switch raised: an argument that is no number
// reads as 0 without a message. The switch and the suppressed-error flag are put back after.
double ReadRealQuietly(RValue* args) {
    const bool wasSuppressed = Error_IsSuppressed();
    // Saved before the read, because the read itself may raise the flag.
    const bool hadError = Error_SuppressedErrorOccurred();
    Error_SetSuppressed(true);
    // With the switch up the reporter returns instead of throwing or ending the game, so the
    // restoring lines below are reached.
    const double x = ReadReal(args, 0);
    Error_SetSuppressed(wasSuppressed);
    // Cleared only if it was down before, so an earlier suppressed error is not lost.
    if (!hadError) Error_ClearSuppressedError();
    return x;
}

QN_MATH_HANDLER(F_IsNan) {
    (void)argc;
    // An argument that is no number reads as 0, so the answer for it is 0.
    SetReal(result, std::isnan(ReadRealQuietly(args)) ? 1 : 0);
}

QN_MATH_HANDLER(F_IsInfinity) {
    (void)argc;
    SetReal(result, std::isinf(ReadRealQuietly(args)) ? 1 : 0);
}

#undef QN_MATH_HANDLER

void RegisterUnary(const char* name, BuiltinHandler handler) { Function_Add(name, handler, 1); }

void RegisterRoundingAndTrigonometry() {
    RegisterUnary("abs", WithArgs<1, UnaryReal<Math_Abs>>);
    RegisterUnary("sign", WithArgs<1, UnaryReal<Math_Sign>>);
    RegisterUnary("round", WithArgs<1, UnaryReal<Math_RoundHalfEven>>);
    RegisterUnary("floor", WithArgs<1, UnaryReal<Floor>>);
    RegisterUnary("ceil", WithArgs<1, UnaryReal<Ceil>>);
    RegisterUnary("frac", WithArgs<1, UnaryReal<Frac>>);
    RegisterUnary("sqrt", WithArgs<1, F_Sqrt>);
    RegisterUnary("sqr", WithArgs<1, UnaryReal<Sqr>>);
    RegisterUnary("exp", WithArgs<1, UnaryReal<Exp>>);
    RegisterUnary("ln", WithArgs<1, UnaryReal<Ln>>);
    RegisterUnary("log2", WithArgs<1, UnaryReal<Log2>>);
    RegisterUnary("log10", WithArgs<1, UnaryReal<Log10>>);
    RegisterUnary("is_nan", WithArgs<1, F_IsNan>);
    RegisterUnary("is_infinity", WithArgs<1, F_IsInfinity>);

    RegisterUnary("sin", WithArgs<1, UnaryReal<Sin>>);
    RegisterUnary("cos", WithArgs<1, UnaryReal<CosSingle>>);
    RegisterUnary("tan", WithArgs<1, UnaryReal<Tan>>);
    RegisterUnary("arcsin", WithArgs<1, F_ArcSin>);
    RegisterUnary("arccos", WithArgs<1, F_ArcCos>);
    RegisterUnary("arctan", WithArgs<1, UnaryReal<Atan>>);
    Function_Add("arctan2", WithArgs<2, F_ArcTan2>, 2);
    RegisterUnary("dsin", WithArgs<1, UnaryReal<DSin>>);
    RegisterUnary("dcos", WithArgs<1, UnaryReal<DCos>>);
    RegisterUnary("dtan", WithArgs<1, UnaryReal<DTan>>);
    RegisterUnary("darcsin", WithArgs<1, F_DArcSin>);
    RegisterUnary("darccos", WithArgs<1, F_DArcCos>);
    RegisterUnary("darctan", WithArgs<1, UnaryReal<DAtan>>);
    Function_Add("darctan2", WithArgs<2, F_DArcTan2>, 2);

    RegisterUnary("degtorad", WithArgs<1, UnaryReal<Math_DegToRad>>);
    // Degrees is used directly, without the snap, so very small angles keep their value.
    RegisterUnary("radtodeg", WithArgs<1, UnaryReal<Degrees>>);
    Function_Add("power", WithArgs<2, F_Power>, 2);
    Function_Add("logn", WithArgs<2, F_LogN>, 2);
    // A count of -1 marks a variable number of arguments. These four have no minimum for WithArgs
    // to pad to, which is why each handler checks argc itself.
    Function_Add("min", F_Min, -1);
    Function_Add("max", F_Max, -1);
    Function_Add("mean", F_Mean, -1);
    Function_Add("median", F_Median, -1);
}

void RegisterGeometry() {
    Function_Add("point_direction", WithArgs<4, F_PointDirection>, 4);
    Function_Add("point_distance", WithArgs<4, F_PointDistance>, 4);
    Function_Add("point_distance_3d", WithArgs<6, F_PointDistance3D>, 6);
    Function_Add("lengthdir_x", WithArgs<2, F_LengthDirX>, 2);
    Function_Add("lengthdir_y", WithArgs<2, F_LengthDirY>, 2);
    Function_Add("dot_product", WithArgs<4, F_DotProduct>, 4);
    Function_Add("dot_product_3d", WithArgs<6, F_DotProduct3D>, 6);
    Function_Add("dot_product_normalised", WithArgs<4, F_DotProductNormalised>, 4);
    // Both spellings share one handler but take a row each, so dropping one would shift the rows
    // after it.
    Function_Add("dot_product_normalized", WithArgs<4, F_DotProductNormalised>, 4);
    Function_Add("dot_product_3d_normalised", WithArgs<6, F_DotProduct3DNormalised>, 6);
    Function_Add("dot_product_3d_normalized", WithArgs<6, F_DotProduct3DNormalised>, 6);
    Function_Add("math_set_epsilon", WithArgs<1, F_MathSetEpsilon>, 1);
    // Needs no WithArgs, as the handler reads no arguments.
    Function_Add("math_get_epsilon", F_MathGetEpsilon, 0);
    // Entered with a count of 1 although it reads two arguments; compiled code relies on the row.
    Function_Add("angle_difference", WithArgs<2, F_AngleDifference>, 1);
}

}  // namespace

void Function_Math_Init() {
    Function_Types_RegisterTypes();
    Function_Array_Init();
    Function_Random_Register();
    RegisterRoundingAndTrigonometry();
    // Registered apart from the other random built-ins because its row belongs between median and
    // clamp. Merging it into Function_Random_Register would move every row in between.
    Function_Random_RegisterChoose();
    Function_Add("clamp", WithArgs<3, F_Clamp>, 3);
    Function_Add("lerp", WithArgs<3, F_Lerp>, 3);
    Function_String_Init();
    RegisterGeometry();
    Function_Types_RegisterWeakRefs();
}
