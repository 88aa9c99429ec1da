// Equality and relational comparison of the script-object layer (==, === and <).
#include <cmath>
#include <cstring>

#include <utf8proc.h>

#include "runner/runtime/errors/Error.h"
#include "runner/runtime/script_objects/JS_Internal.h"
#include "runner/runtime/script_objects/JS_Number.h"
#include "runner/runtime/script_objects/JS_Object.h"
#include "runner/runtime/values/RValue_Convert.h"

using namespace js_detail;

namespace {

// F_JS_ToPrimitive without a hint: neither the string nor a number kind.
constexpr uint32_t NO_HINT = VALUE_UNDEFINED;

// Bools are not included: LooseEqualsOf converts them first, and JS_StrictEquals adds them itself.
bool IsNumber(uint32_t kind) { return IsNumberKind(kind); }

// All number kinds form one type, so an int32 3 and a real 3.0 are compared directly without a
// conversion.
bool SameType(uint32_t kx, uint32_t ky) { return (IsNumber(kx) && IsNumber(ky)) || kx == ky; }

// Needs operands that passed SameType, since only the kind of x picks the comparison. Kinds not
// listed, arrays among them, are unequal even to themselves.
bool EqualOfSameType(const RValue* x, const RValue* y) {
    const uint32_t kind = RValue_Kind(x);
    if (IsNumber(kind)) return NumbersEqual(x, y);
    switch (kind) {
        case VALUE_STRING: return StringsEqual(x, y);
        case VALUE_UNDEFINED:
        case VALUE_NULL: return true;
        case VALUE_OBJECT: return x->pObj == y->pObj;
        case VALUE_BOOL: return x->val == y->val;
        default: return false;
    }
}

// A conversion that failed: the message for a plain failure, nothing more for a pending exception.
int ConversionFailed(RValue* out, int code, const char* message) {
    *out = RValue_MakeUnset();
    if (code == JS_FAILED) Error_Report("%s", message);
    return code;
}

// Stores the real 1 or 0. Each round converts one operand and calls itself again until the types
// match or no rule applies. For true == "1" the bool becomes 1, then the string becomes 1, and the
// two numbers compare equal.
int LooseEqualsOf(RValue* out, const RValue* x, const RValue* y) {
    const uint32_t kx = RValue_Kind(x);
    const uint32_t ky = RValue_Kind(y);
    if (SameType(kx, ky)) {
        *out = RValue_MakeReal(EqualOfSameType(x, y) ? 1 : 0);
        return JS_OK;
    }
    if ((kx == VALUE_UNDEFINED && ky == VALUE_NULL) || (kx == VALUE_NULL && ky == VALUE_UNDEFINED)) {
        *out = RValue_MakeReal(1);
        return JS_OK;
    }
    // A bool is converted whatever stands on the other side. In null == false the right side
    // becomes 0, and null against a number then falls through to 0.
    const bool convertLeftToNumber = (kx == VALUE_STRING && IsNumber(ky)) || kx == VALUE_BOOL;
    // At most one side is converted in a round; the other gets its turn in the next call if it
    // still needs one.
    const bool convertRightToNumber = !convertLeftToNumber && ((IsNumber(kx) && ky == VALUE_STRING) || ky == VALUE_BOOL);
    if (convertLeftToNumber || convertRightToNumber) {
        HeldValue number;
        const int code = JS_ToNumber(&number.value, convertLeftToNumber ? x : y, false);
        if (code != JS_OK) {
            return ConversionFailed(out, code, convertLeftToNumber ? "Failed to convert left-hand-side of == to a number."
                                                                   : "Failed to convert right-hand-side of == to a number.");
        }
        return convertLeftToNumber ? LooseEqualsOf(out, &number.value, y) : LooseEqualsOf(out, x, &number.value);
    }
    // A bool compared with an object also arrives here, one round later, as a number.
    if ((IsNumber(kx) || kx == VALUE_STRING) && ky == VALUE_OBJECT) {
        HeldValue primitive;
        const int code = F_JS_ToPrimitive(&primitive.value, y, NO_HINT);
        if (code != JS_OK) return ConversionFailed(out, code, "Failed to convert right-hand-side of == to a primitive.");
        return LooseEqualsOf(out, x, &primitive.value);
    }
    if (kx == VALUE_OBJECT && (IsNumber(ky) || ky == VALUE_STRING)) {
        HeldValue primitive;
        int code = F_JS_ToPrimitive(&primitive.value, x, NO_HINT);
        // Only a plain failure is tried once more. A pending exception must not run the conversion
        // again and goes straight to the return below.
        if (code == JS_FAILED) code = F_JS_ToPrimitive(&primitive.value, x, NO_HINT);
        if (code != JS_OK) return ConversionFailed(out, code, "Failed to convert left-hand-side of == to a primitive.");
        return LooseEqualsOf(out, &primitive.value, y);
    }
    *out = RValue_MakeReal(0);
    // Pairs no rule covers, such as null against 0 or an object against undefined, are simply
    // unequal and not an error.
    return JS_OK;
}

// Decodes one code point of a text of that many bytes left. A byte that starts no valid sequence
// stands for itself, above every code point, so different texts always decode differently.
int32_t NextCodePoint(const char** p, const char* end) {
    // The caller must leave at least one byte before end, because the fallback below reads it.
    utf8proc_int32_t codePoint = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(*p), end - *p, &codePoint);
    if (length <= 0) {
        const auto byte = static_cast<uint8_t>(**p);
        *p += 1;
        // The highest code point is 0x10FFFF, so a stray byte 0xFF becomes 0x1100FF and cannot
        // collide with a real character. The unsigned byte keeps the sum from dropping below
        // 0x110000.
        return 0x110000 + byte;
    }
    *p += length;
    return codePoint;
}

bool StartsWith(const char* text, size_t length, const char* prefix, size_t prefixLength) {
    return prefixLength <= length && std::memcmp(text, prefix, prefixLength) == 0;
}

// Answers 1 when x sorts before y, else 0. A string without a record or text reads as empty.
double CompareStrings(const RValue* x, const RValue* y) {
    const char* left = StringText(x) != nullptr ? StringText(x) : "";
    const char* right = StringText(y) != nullptr ? StringText(y) : "";
    const size_t leftLength = StringText(x) != nullptr ? x->pRefString->Length() : 0;
    const size_t rightLength = StringText(y) != nullptr ? y->pRefString->Length() : 0;
    // Covers equal texts as well as a left text that extends the right one: "abc" < "ab" is 0. The
    // next line handles the reverse, so "ab" < "abc" is 1.
    if (StartsWith(left, leftLength, right, rightLength)) return 0;
    if (StartsWith(right, rightLength, left, leftLength)) return 1;
    const char* leftEnd = left + leftLength;
    const char* rightEnd = right + rightLength;
    while (left < leftEnd && right < rightEnd) {
        const int32_t a = NextCodePoint(&left, leftEnd);
        const int32_t b = NextCodePoint(&right, rightEnd);
        // The order is by code point, not by UTF-16 unit, so U+FF5E sorts before U+1F600.
        if (a != b) return a < b ? 1 : 0;
    }
    // After the two prefix tests neither text begins with the other, so the loop meets a
    // difference before either one ends.
    Error_Report("I don't think we should get here...");
    return 1;
}

// NaN gives undefined; otherwise 1 when left < right (the infinities and zeros by their order).
RValue CompareNumbers(const RValue* x, const RValue* y) {
    HeldValue nx;
    HeldValue ny;
    // Strings and bools always convert; the primitives here never fail.
    JS_ToNumber(&nx.value, x, false);
    JS_ToNumber(&ny.value, y, false);
    const double a = NumberOf(&nx.value);
    const double b = NumberOf(&ny.value);
    if (std::isnan(a) || std::isnan(b)) return RValue_MakeUndefined();
    // Doubles cannot tell neighbouring integers above 2^53 apart. 9007199254740992 <
    // 9007199254740993 is 1 here, but would be 0 after rounding.
    if (RValue_Kind(&nx.value) == VALUE_INT64 && RValue_Kind(&ny.value) == VALUE_INT64)
        return RValue_MakeReal(nx.value.v64 < ny.value.v64 ? 1 : 0);
    return RValue_MakeReal(a < b ? 1 : 0);
}

}  // namespace

int JS_LooseEquals(RValue* out, const RValue* left, const RValue* right) { return LooseEqualsOf(out, left, right); }

bool JS_StrictEquals(const RValue* left, const RValue* right) {
    const uint32_t kx = RValue_Kind(left);
    const uint32_t ky = RValue_Kind(right);
    // Bools count as numbers in the strict test, so true === 1 holds. Other kinds must match
    // exactly.
    const auto numeric = [](uint32_t kind) { return IsNumber(kind) || kind == VALUE_BOOL; };
    if (kx != ky && !(numeric(kx) && numeric(ky))) return false;
    if (numeric(kx)) {
        const double a = RValue_ToReal(left);
        const double b = RValue_ToReal(right);
        return !std::isnan(a) && !std::isnan(b) && a == b;
    }
    switch (kx) {
        case VALUE_UNDEFINED:
        case VALUE_NULL: return true;
        case VALUE_STRING: return StringsEqual(left, right);
        case VALUE_OBJECT: return left->pObj == right->pObj;
        default: return false;
    }
}

// Converting an object can run script code, so the order of the two conversions is observable. A
// caller can ask a > b as b < a with leftFirst false and still have a converted first. With JS_OK,
// out is the real 1 or 0, or undefined when a side is NaN.
int JS_LessThan(RValue* out, const RValue* left, const RValue* right, bool leftFirst) {
    HeldValue px;
    HeldValue py;
    int code;
    if (leftFirst) {
        code = F_JS_ToPrimitive(&px.value, left, VALUE_REAL);
        if (code == JS_OK) code = F_JS_ToPrimitive(&py.value, right, VALUE_REAL);
    } else {
        code = F_JS_ToPrimitive(&py.value, right, VALUE_REAL);
        if (code == JS_OK) code = F_JS_ToPrimitive(&px.value, left, VALUE_REAL);
    }
    // The second conversion was skipped if the first failed. Here out stays unwritten, while a
    // failed loose comparison sets it to unset.
    if (code != JS_OK) {
        if (code == JS_FAILED) Error_Report("Comparison failed to convert left argument to primitive value.");
        return code;
    }
    // Only two strings compare as text: "10" < "9" is 1, but "10" < 9 compares numbers and is 0.
    if (RValue_Kind(&px.value) == VALUE_STRING && RValue_Kind(&py.value) == VALUE_STRING) {
        *out = RValue_MakeReal(CompareStrings(&px.value, &py.value));
        return JS_OK;
    }
    *out = CompareNumbers(&px.value, &py.value);
    return JS_OK;
}
