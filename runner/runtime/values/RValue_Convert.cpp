// Conversions of values to truth values, integers, pointers and reals.
//
// Each conversion reports a value it cannot convert and then answers its fallback (0), so a caller
// outside a try block carries on with that result.
#include <cstdint>

#include "runner/runtime/errors/Error.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/script_objects/JS_Number.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"

namespace {
// A string value may hold no RefString at all; null is passed on so the conversions can answer
// false or 0 for it without a report, unlike text that fails to parse.
const char* TextOf(const RValue* v) { return v->pRefString != nullptr ? v->pRefString->text : nullptr; }

uint32_t KindOf(const RValue* v) { return RValue_Kind(v); }

// Three outcomes rather than a bool, because callers report Failed themselves but must stay silent
// on ExceptionPending, where the script's own exception already describes the problem.
enum class Primitive { Number, Failed, ExceptionPending };

// The primitive number of a struct or method (number hint): a real or int64 in out. A struct
// without one fails; a script exception raised by its valueOf is left pending for the caller.
Primitive PrimitiveNumber(const RValue* v, bool preferInt64, RValue* out) {
    *out = RValue_MakeUndefined();
    // An object value with a null pointer fails here, before the script conversion is called, so
    // the caller reports it as an incorrect type.
    if (v->pObj == nullptr) return Primitive::Failed;
    int code = JS_ToNumber(out, v, preferInt64);
    if (code == JS_EXCEPTION_PENDING) return Primitive::ExceptionPending;
    uint32_t kind = KindOf(out);
    // Only these four kinds count as success. Callers run their own conversion again on the
    // result, and since none of these is an object, that recursion ends after one step.
    bool number = kind == VALUE_REAL || kind == VALUE_INT64 || kind == VALUE_INT32 || kind == VALUE_BOOL;
    return code == JS_OK && number ? Primitive::Number : Primitive::Failed;
}
}  // namespace

// Answers string literals, so the caller frees nothing. Unset has no case of its own and comes out
// as "unknown".
const char* RValue_KindName(const RValue* v) {
    switch (KindOf(v)) {
        case VALUE_REAL: return "number";
        case VALUE_STRING: return "string";
        case VALUE_ARRAY: return "array";
        case VALUE_PTR: return "ptr";
        case VALUE_VEC3: return "vec3";
        case VALUE_UNDEFINED: return "undefined";
        // The null test must come first, as IsMethod is called through the pointer; a null object
        // is named "struct".
        case VALUE_OBJECT: return v->pObj != nullptr && v->pObj->IsMethod() ? "method" : "struct";
        case VALUE_INT32: return "int32";
        case VALUE_VEC4: return "vec4";
        case VALUE_VEC44: return "vec44";
        case VALUE_INT64: return "int64";
        case VALUE_ACCESSOR: return "accessor";
        case VALUE_NULL: return "null";
        case VALUE_BOOL: return "bool";
        case VALUE_ITERATOR: return "iterator";
        case VALUE_REF: return "ref";
        default: return "unknown";
    }
}

bool RValue_ToBool(const RValue* v) {
    switch (KindOf(v)) {
        case VALUE_REAL:
        // The threshold is 0.5, not zero: 0.6 is true, while 0.5, -3 and NaN are all false.
        case VALUE_BOOL: return v->val > 0.5;
        case VALUE_STRING: {
            const char* text = TextOf(v);
            if (text == nullptr) return false;
            bool result = false;
            // Text goes through the same threshold when it starts with a number: "0.7" is true and
            // "0.2" false. Words other than true and false are reported.
            if (!String_ParseBool(text, &result)) {
                Error_Report("unable to convert string \"%s\" to bool", text);
                return false;
            }
            return result;
        }
        case VALUE_ARRAY: Error_Report("bool argument is array"); return false;
        case VALUE_PTR: return v->ptr != nullptr;
        // Undefined is quietly false here, whereas the integer, pointer and real conversions
        // report it.
        case VALUE_UNDEFINED: return false;
        // Only the presence of an object counts; its valueOf is not asked, so a struct standing
        // for 0 is still true.
        case VALUE_OBJECT: return v->pObj != nullptr;
        case VALUE_INT32:
        // Negative integers are false, in line with the rule for reals.
        case VALUE_REF: return v->v32 > 0;
        case VALUE_INT64: return v->v64 > 0;
        case VALUE_UNSET: Error_Report("bool argument is unset"); return false;
        default: Error_Report("bool argument incorrect type %d", static_cast<int>(KindOf(v))); return false;
    }
}

int32_t RValue_ToInt32(const RValue* v) {
    switch (KindOf(v)) {
        case VALUE_REAL:
        // Drops the fraction toward zero: 3.9 gives 3 and -3.9 gives -3. NaN or a value out of
        // range gives INT32_MIN.
        case VALUE_BOOL: return Real_TruncateToInt32(v->val);
        case VALUE_STRING: {
            const char* text = TextOf(v);
            if (text == nullptr) return 0;
            int32_t result = 0;
            // The parser saturates, so "99999999999" gives 2147483647, unlike an int64 value,
            // which is cut to its low half below.
            if (!String_ParseInt32(text, &result)) Error_Report("unable to convert string \"%s\" to integer", text);
            return result;
        }
        case VALUE_ARRAY: Error_Report("I32 argument is array"); return 0;
        case VALUE_PTR:
        // Keeps the low 32 bits without a range check: 4294967297 (2^32 + 1) becomes 1.
        case VALUE_INT64: return static_cast<int32_t>(static_cast<uint32_t>(v->v64));
        case VALUE_UNDEFINED: Error_Report("I32 argument is undefined"); return 0;
        case VALUE_OBJECT: {
            RValue number;
            switch (PrimitiveNumber(v, false, &number)) {
                case Primitive::Number: return RValue_ToInt32(&number);
                case Primitive::Failed: Error_Report("I32 argument incorrect type %d", static_cast<int>(VALUE_OBJECT)); return 0;
                // This 0 is no real answer: the exception raised by valueOf is still pending, and
                // a caller that can meet structs has to look for it.
                case Primitive::ExceptionPending: return 0;
            }
            return 0;
        }
        case VALUE_INT32:
        case VALUE_REF: return v->v32;
        case VALUE_UNSET: Error_Report("I32 argument is unset"); return 0;
        default: Error_Report("I32 argument incorrect type %d", static_cast<int>(KindOf(v))); return 0;
    }
}

int64_t RValue_ToInt64(const RValue* v) {
    switch (KindOf(v)) {
        case VALUE_REAL:
        case VALUE_BOOL: return Real_TruncateToInt64(v->val);
        case VALUE_STRING: {
            const char* text = TextOf(v);
            if (text == nullptr) return 0;
            int64_t result = 0;
            if (!String_ParseInt64(text, &result)) {
                Error_Report("unable to convert string \"%s\" to int64", text);
                return 0;
            }
            return result;
        }
        case VALUE_ARRAY: Error_Report("INT64 argument is array"); return 0;
        case VALUE_PTR:
        case VALUE_INT64: return v->v64;
        case VALUE_UNDEFINED: Error_Report("I64 argument is undefined"); return 0;
        case VALUE_OBJECT: {
            RValue number;
            // Unlike the other conversions this one asks for an int64, since a real holds whole
            // numbers exactly only up to 2^53.
            switch (PrimitiveNumber(v, true, &number)) {
                case Primitive::Number: return RValue_ToInt64(&number);
                case Primitive::Failed: Error_Report("I64 argument incorrect type %d", static_cast<int>(VALUE_OBJECT)); return 0;
                case Primitive::ExceptionPending: return 0;
            }
            return 0;
        }
        case VALUE_INT32:
        // Widening keeps the sign, so -1 stays -1.
        case VALUE_REF: return v->v32;
        case VALUE_UNSET: Error_Report("I64 argument is unset"); return 0;
        default: Error_Report("I64 argument incorrect type %d", static_cast<int>(KindOf(v))); return 0;
    }
}

intptr_t RValue_ToPtr(const RValue* v) {
    switch (KindOf(v)) {
        case VALUE_REAL:
        case VALUE_BOOL: return static_cast<intptr_t>(Real_TruncateToInt64(v->val));
        // Text is read in base 16, so "10" gives 16. Null or unreadable text gives 0 without a
        // report, unlike in the other conversions.
        case VALUE_STRING: return String_ParsePtr(TextOf(v));
        case VALUE_ARRAY:
        case VALUE_PTR:
        case VALUE_OBJECT:
        // Arrays and objects answer their raw address. No count is taken, so the result is usable
        // only while something else keeps the target alive.
        case VALUE_INT64: return static_cast<intptr_t>(v->v64);
        case VALUE_UNDEFINED: Error_Report("PTR argument is undefined"); return 0;
        case VALUE_INT32:
        case VALUE_REF: return v->v32;
        case VALUE_UNSET: Error_Report("PTR argument is unset"); return 0;
        default: Error_Report("PTR argument incorrect type %d", static_cast<int>(KindOf(v))); return 0;
    }
}

double RValue_ToReal(const RValue* v) {
    switch (KindOf(v)) {
        case VALUE_REAL:
        case VALUE_BOOL: return v->val;
        case VALUE_STRING: {
            const char* text = TextOf(v);
            if (text == nullptr) return 0;
            double result = 0;
            if (!String_ParseReal(text, &result)) {
                Error_Report("unable to convert string \"%s\" to number", text);
                return 0;
            }
            return result;
        }
        case VALUE_OBJECT: {
            RValue number;
            switch (PrimitiveNumber(v, false, &number)) {
                // An int64 or int32 primitive is turned into a double by the second call.
                case Primitive::Number: return RValue_ToReal(&number);
                case Primitive::Failed: Error_Report("REAL argument incorrect type %s", RValue_KindName(v)); return 0;
                case Primitive::ExceptionPending: return 0;
            }
            return 0;
        }
        case VALUE_INT32:
        case VALUE_REF: return v->v32;
        // Rounds beyond 2^53: 9007199254740993 becomes 9007199254740992.
        case VALUE_INT64: return static_cast<double>(v->v64);
        case VALUE_UNSET: Error_Report("REAL argument is unset"); return 0;
        // Arrays, pointers and undefined have no case of their own here and end up in this report,
        // named by kind rather than by number.
        default: Error_Report("REAL argument incorrect type %s", RValue_KindName(v)); return 0;
    }
}
