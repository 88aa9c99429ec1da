// The three-way comparison behind script comparisons, data-structure searches and array functions.
//
// The pair of kinds picks the rule: numbers compare with a tolerance, strings by their bytes,
// strings against numbers by parsing the string, references by identity. A pair with no rule of its
// own falls to the last line (-1 when the left side is a real, else 1); -2 means the two cannot be
// compared at all, and callers that order by the result test for it first.
#include "runner/runtime/values/RValue_Compare.h"

#include <cmath>
#include <cstring>

#include "runner/runtime/errors/Error.h"
#include "runner/runtime/support/Support_Hash.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"

namespace {
const char* TextOf(const RValue* v) { return v->pRefString != nullptr ? v->pRefString->text : nullptr; }

bool IsDouble(uint32_t k) { return k == VALUE_REAL || k == VALUE_BOOL; }
bool IsInt32OrRef(uint32_t k) { return k == VALUE_INT32 || k == VALUE_REF; }
bool IsInteger(uint32_t k) { return IsInt32OrRef(k) || k == VALUE_INT64; }
// The kinds that take part in the unset rule.
bool ComparesWithUnset(uint32_t k) {
    return k == VALUE_REAL || k == VALUE_ARRAY || k == VALUE_OBJECT || k == VALUE_INT32 || k == VALUE_INT64 ||
           k == VALUE_BOOL || k == VALUE_REF || k == VALUE_UNSET;
}
// The kinds an array refuses to be compared with.
bool RefusedByArray(uint32_t k) {
    return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL || k == VALUE_REF ||
           k == VALUE_OBJECT;
}
// The kinds that are not comparable with undefined.
bool NotComparableWithUndefined(uint32_t k) {
    return k == VALUE_REAL || k == VALUE_OBJECT || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL ||
           k == VALUE_REF;
}

// Order of two integers, without the wrap-around a subtraction could have.
int Order(int64_t l, int64_t r) { return l < r ? -1 : (l > r ? 1 : 0); }

// 0, -1 or 1; a NaN difference counts as unequal.
int SignOf(double d) { return d == 0 ? 0 : (d < 0 ? -1 : 1); }
int WithinEpsilon(double d, double epsilon) { return std::fabs(d) <= epsilon ? 0 : SignOf(d); }

// The signed integer a value of an integer kind holds; int32 and ref hold theirs in the low half.
int64_t IntegerOf(const RValue* v) { return RValue_Kind(v) == VALUE_INT64 ? v->v64 : v->v32; }

// Reals against int32 and ref values compare in single precision.
int CompareAsFloats(float l, float r, double epsilon) { return WithinEpsilon(static_cast<double>(l - r), epsilon); }

int CompareStrings(const RValue* l, const RValue* r) {
    const char* lt = TextOf(l);
    const char* rt = TextOf(r);
    if (lt == nullptr || rt == nullptr) {
        const char* other = lt != nullptr ? lt : rt;
        return other == nullptr || other[0] == '\0' ? 0 : 1;
    }
    int order = std::strcmp(lt, rt);  // compares the bytes as unsigned
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

const char* Printable(const char* text) { return text != nullptr ? text : ""; }

// A number against a string; sign is +1 when the number is on the left, -1 when on the right.
int CompareRealWithString(double number, const RValue* s, int sign, bool reporting) {
    double parsed = 0;
    if (!String_ParseReal(TextOf(s), &parsed)) {
        if (reporting) Error_Report("unable to convert string \"%s\" to float", Printable(TextOf(s)));
        return 1;
    }
    double d = sign > 0 ? number - parsed : parsed - number;
    if (std::isnan(d) && std::isinf(number) && std::isinf(parsed)) d = 0;
    return SignOf(d);
}

int CompareIntegerWithString(const RValue* number, const RValue* s, int sign, bool reporting) {
    int64_t parsed = 0;
    if (!String_ParseInt64(TextOf(s), &parsed)) {
        if (reporting) Error_Report("unable to convert string \"%s\" to int64", Printable(TextOf(s)));
        return 1;
    }
    if (IsInt32OrRef(RValue_Kind(number))) parsed = static_cast<int32_t>(static_cast<uint32_t>(parsed));
    int64_t n = IntegerOf(number);
    return sign > 0 ? Order(n, parsed) : Order(parsed, n);
}

int CompareBoolWithString(double b, const RValue* s, int sign, bool reporting) {
    bool parsed = false;
    if (!String_ParseBool(TextOf(s), &parsed)) {
        if (reporting) Error_Report("unable to convert string \"%s\" to bool", Printable(TextOf(s)));
        return 1;
    }
    int64_t n = Real_TruncateToInt64(b);
    return sign > 0 ? Order(n, parsed ? 1 : 0) : Order(parsed ? 1 : 0, n);
}

// The numeric pairs; false when the pair is not one of them.
bool CompareNumbers(const RValue* l, const RValue* r, double epsilon, int* result) {
    uint32_t lk = RValue_Kind(l);
    uint32_t rk = RValue_Kind(r);
    if (IsDouble(lk) && IsDouble(rk)) {
        *result = RValue_CompareDoubles(l->val, r->val, epsilon);
    } else if (lk == VALUE_REAL && rk == VALUE_INT64) {
        *result = WithinEpsilon(l->val - static_cast<double>(r->v64), epsilon);
    } else if (lk == VALUE_INT64 && rk == VALUE_REAL) {
        *result = WithinEpsilon(static_cast<double>(l->v64) - r->val, epsilon);
    } else if (lk == VALUE_REAL && IsInt32OrRef(rk)) {
        *result = CompareAsFloats(static_cast<float>(l->val), static_cast<float>(r->v32), epsilon);
    } else if (IsInt32OrRef(lk) && rk == VALUE_REAL) {
        *result = CompareAsFloats(static_cast<float>(l->v32), static_cast<float>(r->val), epsilon);
    } else if (lk == VALUE_BOOL && IsInt32OrRef(rk)) {
        *result = Order(Real_TruncateToInt32(l->val), r->v32);
    } else if (IsInt32OrRef(lk) && rk == VALUE_BOOL) {
        *result = Order(l->v32, Real_TruncateToInt32(r->val));
    } else if (lk == VALUE_BOOL && rk == VALUE_INT64) {
        *result = Order(Real_TruncateToInt64(l->val), r->v64);
    } else if (lk == VALUE_INT64 && rk == VALUE_BOOL) {
        *result = Order(l->v64, Real_TruncateToInt64(r->val));
    } else if ((lk == VALUE_INT64 && rk == VALUE_INT64) || (lk == VALUE_REF && rk == VALUE_REF)) {
        *result = Order(l->v64, r->v64);
    } else if ((lk == VALUE_INT32 && rk == VALUE_INT32) || (IsInteger(lk) && IsInteger(rk) &&
                                                             (lk == VALUE_INT64 || rk == VALUE_INT64))) {
        *result = Order(IntegerOf(l), IntegerOf(r));
    } else {
        return false;
    }
    return true;
}

// A string against a number; false when the pair is not one of them.
bool CompareWithString(const RValue* l, const RValue* r, bool reporting, int* result) {
    uint32_t lk = RValue_Kind(l);
    uint32_t rk = RValue_Kind(r);
    if (lk == VALUE_STRING && rk == VALUE_STRING) {
        *result = CompareStrings(l, r);
    } else if (lk == VALUE_REAL && rk == VALUE_STRING) {
        *result = CompareRealWithString(l->val, r, 1, reporting);
    } else if (lk == VALUE_STRING && rk == VALUE_REAL) {
        *result = CompareRealWithString(r->val, l, -1, reporting);
    } else if (IsInteger(lk) && rk == VALUE_STRING) {
        *result = CompareIntegerWithString(l, r, 1, reporting);
    } else if (lk == VALUE_STRING && IsInteger(rk)) {
        *result = CompareIntegerWithString(r, l, -1, reporting);
    } else if (lk == VALUE_BOOL && rk == VALUE_STRING) {
        *result = CompareBoolWithString(l->val, r, 1, reporting);
    } else if (lk == VALUE_STRING && rk == VALUE_BOOL) {
        *result = CompareBoolWithString(r->val, l, -1, reporting);
    } else {
        return false;
    }
    return true;
}

// Arrays, pointers, objects and undefined; false when the pair is not one of them.
bool CompareReferences(const RValue* l, const RValue* r, bool reporting, int* result) {
    uint32_t lk = RValue_Kind(l);
    uint32_t rk = RValue_Kind(r);
    if (lk == VALUE_ARRAY && rk == VALUE_ARRAY) {
        *result = l->pArray != nullptr && l->pArray == r->pArray ? 0 : 1;
    } else if (lk == VALUE_ARRAY && rk == VALUE_UNDEFINED) {
        *result = l->pArray == nullptr ? 0 : 1;
    } else if (lk == VALUE_UNDEFINED && rk == VALUE_ARRAY) {
        *result = r->pArray == nullptr ? 0 : 1;
    } else if ((lk == VALUE_ARRAY && RefusedByArray(rk)) || (rk == VALUE_ARRAY && RefusedByArray(lk))) {
        if (reporting) Error_Report("Illegal array use");
        *result = 1;
    } else if ((lk == VALUE_PTR && rk == VALUE_PTR) || (lk == VALUE_OBJECT && rk == VALUE_OBJECT)) {
        auto lp = reinterpret_cast<uintptr_t>(l->ptr);
        auto rp = reinterpret_cast<uintptr_t>(r->ptr);
        *result = lp == rp ? 0 : (lp < rp ? 1 : -1);
    } else if (lk == VALUE_UNDEFINED && rk == VALUE_UNDEFINED) {
        *result = 0;
    } else if ((lk == VALUE_UNDEFINED && NotComparableWithUndefined(rk)) ||
               (rk == VALUE_UNDEFINED && NotComparableWithUndefined(lk))) {
        *result = COMPARE_NOT_COMPARABLE;
    } else {
        return false;
    }
    return true;
}

}  // namespace

double g_MathEpsilon = 1e-05;

int RValue_Compare(const RValue* l, const RValue* r, double epsilon, bool reporting) {
    uint32_t lk = RValue_Kind(l);
    uint32_t rk = RValue_Kind(r);
    if ((lk == VALUE_UNSET && ComparesWithUnset(rk)) || (rk == VALUE_UNSET && ComparesWithUnset(lk))) {
        Error_Report("Cannot compare unset variables");
        return 0;
    }
    int result = 0;
    if (CompareNumbers(l, r, epsilon, &result)) return result;
    if (CompareWithString(l, r, reporting, &result)) return result;
    if (CompareReferences(l, r, reporting, &result)) return result;
    return lk == VALUE_REAL ? -1 : 1;
}

uint32_t String_HashMurmur3(const char* text) { return Hash_Murmur3Text(text != nullptr ? text : ""); }

bool String_Equals(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return std::strcmp(a, b) == 0;
}

void Math_SetEpsilon(double epsilon) {
    // Keeps 0 < epsilon < 1: values outside [0, 1) (NaN too) change nothing, and 0 stands for the
    // smallest tolerance the runner uses.
    if (!(epsilon >= 0 && epsilon < 1)) return;
    g_MathEpsilon = epsilon == 0 ? 1e-11 : epsilon;
}
