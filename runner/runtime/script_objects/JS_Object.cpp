// Conversions of the script-object layer: [[DefaultValue]], ToBoolean, ToString, ToInt32 and
// ToUint32, and the callable and same-value tests.
#include "runner/runtime/script_objects/JS_Object.h"

#include <cmath>

#include "runner/runtime/errors/Error.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/script_objects/JS_Internal.h"
#include "runner/runtime/script_objects/JS_Number.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/values/RefString.h"

using namespace js_detail;

namespace {

// Converts script values to primitives, text, booleans and 32-bit numbers, and compares them. An
// object that needs a primitive ends in JS_DefaultValue, which calls its valueOf and toString
// through TryConversionMethod; JS_ToString gets there by way of F_JS_ToPrimitive, the 32-bit
// conversions by way of JS_ToNumber. These conversions can therefore run script, so their result
// code must be passed on, and out stays unwritten unless it is JS_OK. The boolean conversion and
// the tests run no script.
constexpr double TWO_TO_31 = 2147483648.0;
constexpr double TWO_TO_32 = 4294967296.0;
constexpr double TWO_TO_63 = 9223372036854775808.0;

bool IsFunctionValue(const RValue* v) { return HoldsObjectOfKind(v, OBJECT_KIND_METHOD); }

// Kinds a method property may have; anything else is a corrupt member.
bool IsKnownPropertyKind(uint32_t kind) { return IsPrimitiveKind(kind) || kind == VALUE_UNSET || kind == VALUE_OBJECT; }

enum class MethodOutcome { Primitive, NoPrimitive, ExceptionPending };

// Calls the object's method of that name with this = the object and no arguments; a primitive
// result goes to out.
MethodOutcome TryConversionMethod(ZKObjectBase* object, const char* name, RValue* out) {
    HeldValue method;
    JS_Get(object, &method.value, name);
    const uint32_t kind = RValue_Kind(&method.value);
    if (!IsKnownPropertyKind(kind)) {
        Error_Report("unhandled type for JS_IsCallable %d", static_cast<int>(kind));
        return MethodOutcome::NoPrimitive;
    }
    // A missing method arrives as unset or undefined and ends here, which sends the caller on to
    // the other name.
    if (!IsFunctionValue(&method.value)) return MethodOutcome::NoPrimitive;
    HeldValue result;
    auto* function = static_cast<CScriptRef*>(method.value.pObj);
    if (Function_Call(object, object, &result.value, function, 0, nullptr) == JS_EXCEPTION_PENDING)
        return MethodOutcome::ExceptionPending;
    // An object result is turned down instead of being converted again, so a method that returns
    // its own object cannot cause endless recursion.
    if (!IsPrimitiveKind(RValue_Kind(&result.value))) return MethodOutcome::NoPrimitive;
    *out = result.Take();
    return MethodOutcome::Primitive;
}

void InitText(RValue* out, const char* text) { RValue_InitString(out, text); }

// The integer part of the number's value wrapped to its low 32 bits, or 0 for NaN, the
// infinities, zero and magnitudes beyond a signed 64-bit integer.
uint32_t Low32BitsOf(double d) {
    if (std::isnan(d) || std::isinf(d) || d == 0) return 0;
    // Cuts toward zero: -3.7 gives -3, where a bare floor would give -4.
    const double whole = d < 0 ? -std::floor(-d) : std::floor(d);
    // Casting a double outside the int64 range is undefined behaviour, so such values must leave
    // before the cast.
    if (std::fabs(whole) >= TWO_TO_63) return 0;
    // The step through uint64 wraps negatives: -1 becomes 4294967295, and 4294967301 becomes 5.
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(whole)));
}

int ToWrapped(RValue* out, const RValue* v, bool isSigned) {
    RValue number = RValue_MakeUndefined();
    // Even with preferInt64 false, hexadecimal text from 0x80000000 up comes back as an int64, so
    // the result is read through NumberOf.
    const int code = JS_ToNumber(&number, v, false);
    if (code != JS_OK) return code;
    // Held as a double so that the signed form can go below zero: 4294967295 minus 2^32 gives -1,
    // while 2147483647 stays as it is.
    const double low = Low32BitsOf(NumberOf(&number));
    *out = RValue_MakeReal(isSigned && low >= TWO_TO_31 ? low - TWO_TO_32 : low);
    return JS_OK;
}

}  // namespace

int JS_DefaultValue(ZKObjectBase* object, RValue* out, uint32_t hintKind) {
    if (object == nullptr) return JS_FAILED;
    const bool numberHint = hintKind == VALUE_REAL || hintKind == VALUE_INT32 || hintKind == VALUE_INT64;
    // A hint that is neither a string nor a number kind states no preference; only then does a
    // Date choose text by itself.
    const bool toStringFirst = hintKind == VALUE_STRING || (!numberHint && Object_HasClassName(object, "Date"));
    const char* const order[2] = {toStringFirst ? "toString" : "valueOf", toStringFirst ? "valueOf" : "toString"};
    for (const char* name : order) {
        switch (TryConversionMethod(object, name, out)) {
            case MethodOutcome::Primitive: return JS_OK;
            case MethodOutcome::ExceptionPending: return JS_EXCEPTION_PENDING;
            // This break leaves only the switch, so the loop goes on to the second name.
            case MethodOutcome::NoPrimitive: break;
        }
    }
    return JS_FAILED;
}

bool JS_ToBoolean(const RValue* v) {
    const uint32_t kind = RValue_Kind(v);
    switch (kind) {
        case VALUE_REAL:
            // NaN compares unequal to 0 and needs its own test; -0 equals 0 and is false too.
            return !(v->val == 0 || std::isnan(v->val));
        case VALUE_INT32:
        case VALUE_REF:
            return v->v32 != 0;
        case VALUE_INT64:
            return v->v64 != 0;
        case VALUE_OBJECT:
            return true;
        case VALUE_STRING: {
            const char* text = StringText(v);
            // Only emptiness counts, so the texts "0" and "false" are true.
            return text != nullptr && text[0] != '\0';
        }
        case VALUE_BOOL:
            return v->val != 0;
        case VALUE_UNDEFINED:
        case VALUE_NULL:
            return false;
        default:
            Error_Report("unhandled type (%d) for JS_ToBoolean", static_cast<int>(kind));
            return false;
    }
}

int JS_ToString(RValue* out, const RValue* v) {
    switch (RValue_Kind(v)) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_REF: {
            // An int64 passes through a double too, so large values round: 9007199254740993 reads
            // as 9007199254740992.
            char text[256];
            Number_ToText(NumberOf(v), text);
            InitText(out, text);
            return JS_OK;
        }
        case VALUE_STRING:
            RValue_InitCopy(out, v);
            // The text must not keep the property attributes of the member it was copied from.
            out->flags = 0;
            return JS_OK;
        case VALUE_UNDEFINED:
            InitText(out, "undefined");
            return JS_OK;
        case VALUE_NULL:
            InitText(out, "null");
            return JS_OK;
        case VALUE_BOOL:
            InitText(out, v->val != 0 ? "true" : "false");
            return JS_OK;
        case VALUE_OBJECT: {
            HeldValue primitive;
            const int code = F_JS_ToPrimitive(&primitive.value, v, VALUE_STRING);
            if (code != JS_OK) return code;
            // A primitive never comes back as an object, so this does not recurse further.
            return JS_ToString(out, &primitive.value);
        }
        default:
            // Unset and unlisted kinds still answer JS_OK, so a caller sees them only by this
            // text.
            InitText(out, "[[unknown]]");
            return JS_OK;
    }
}

int JS_ToInt32(RValue* out, const RValue* v) { return ToWrapped(out, v, true); }
int JS_ToUint32(RValue* out, const RValue* v) { return ToWrapped(out, v, false); }

bool JS_IsCallable(const RValue* v) {
    const uint32_t kind = RValue_Kind(v);
    if (kind == VALUE_OBJECT) return IsFunctionValue(v);
    if (IsPrimitiveKind(kind) || kind == VALUE_UNSET) return false;
    Error_Report("unhandled type for JS_IsCallable %d", static_cast<int>(kind));
    return false;
}

bool JS_SameValue(const RValue* a, const RValue* b) {
    const uint32_t ka = RValue_Kind(a);
    const uint32_t kb = RValue_Kind(b);
    // Comes before the kind test so that a real and an int32 can match.
    if (IsNumberKind(ka) && IsNumberKind(kb)) return NumbersEqual(a, b);
    if (ka != kb) return false;
    switch (ka) {
        case VALUE_STRING:
            return StringsEqual(a, b);
        case VALUE_UNDEFINED:
        case VALUE_NULL:
            return true;
        case VALUE_OBJECT:
            return a->pObj == b->pObj;
        case VALUE_BOOL:
            // Two bools of the same truth are the same value.
            return (a->val != 0) == (b->val != 0);
        // Two unset values end here and do not count as the same.
        default:
            return false;
    }
}
