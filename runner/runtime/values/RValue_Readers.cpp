// The argument readers every built-in uses.
//
// A reader given a kind it does not take reports "<built-in> argument <n> incorrect type (<kind>)
// expecting ..." and answers its fallback. Strings that start with a digit and structs are read
// through their primitive number; texts made from non-string arguments go to the scratch area, so
// every text a built-in reads stays valid while it runs.
#include <cstring>

#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/script_objects/JS_Number.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RValue_Text.h"
#include "runner/runtime/values/RefString.h"

namespace {
void ReportWrongKind(const RValue* v, int i, const char* expecting) {
    const char* name = Builtin_CurrentName();
    Error_Report("%s argument %d incorrect type (%s) %s", name != nullptr ? name : "", i + 1, RValue_KindName(v),
                 expecting);
}

const char* TextOf(const RValue* v) { return v->pRefString != nullptr ? v->pRefString->text : nullptr; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool StartsWithDigit(const RValue* v) {
    const char* text = TextOf(v);
    return text != nullptr && IsDigit(text[0]);
}

bool StartsWithSignedDigit(const RValue* v) {
    const char* text = TextOf(v);
    return text != nullptr && (IsDigit(text[0]) || (text[0] == '-' && IsDigit(text[1])));
}

enum class NumberRead { Done, NoNumber, ExceptionPending };

// The primitive number of a string or struct, for the reader to read again. A struct without one
// is a wrong kind; a script exception raised by its valueOf is left pending for the caller.
NumberRead PrimitiveNumber(const RValue* v, bool preferInt64, RValue* out) {
    *out = RValue_MakeUndefined();
    if (RValue_Kind(v) == VALUE_OBJECT && v->pObj == nullptr) return NumberRead::NoNumber;
    int code = JS_ToNumber(out, v, preferInt64);
    if (code == JS_EXCEPTION_PENDING) return NumberRead::ExceptionPending;
    uint32_t kind = RValue_Kind(out);
    bool number = kind == VALUE_REAL || kind == VALUE_INT64 || kind == VALUE_INT32 || kind == VALUE_BOOL;
    return code == JS_OK && number ? NumberRead::Done : NumberRead::NoNumber;
}

// Whether a number reader takes v through its primitive number: digit-led strings (a leading "-"
// too when signOk) and structs or methods.
bool ReadsThroughPrimitive(const RValue* v, bool signOk) {
    switch (RValue_Kind(v)) {
        case VALUE_STRING: return signOk ? StartsWithSignedDigit(v) : StartsWithDigit(v);
        case VALUE_OBJECT: return true;
        default: return false;
    }
}

// Reads v with the reader read; strings and structs are read again through their primitive number.
template <typename T, typename Direct>
T ReadNumber(const RValue* v, int i, bool signOk, bool preferInt64, const char* expecting, T fallback, Direct direct) {
    T result = fallback;
    if (direct(v, &result)) return result;
    if (ReadsThroughPrimitive(v, signOk)) {
        RValue number;
        switch (PrimitiveNumber(v, preferInt64, &number)) {
            case NumberRead::Done:
                if (direct(&number, &result)) return result;
                break;
            case NumberRead::ExceptionPending: return fallback;
            case NumberRead::NoNumber: break;
        }
    }
    ReportWrongKind(v, i, expecting);
    return fallback;
}

int32_t LowWord(int64_t x) { return static_cast<int32_t>(static_cast<uint32_t>(x)); }

// The text form of v, copied into the scratch area. The temporary buffer is freed also when a
// toString method throws through the conversion.
const char* TextFormInScratch(const RValue* v) {
    ScopedTextBuffer buffer;
    TextBuffer_AppendValue(buffer.Get(), v);
    const char* text = buffer.Text();
    size_t length = std::strlen(text);
    char* copy = Code_ReserveStringScratch(static_cast<int32_t>(length + 1));
    std::memcpy(copy, text, length + 1);
    return copy;
}
}  // namespace

bool ZKGetBool(const RValue* args, int i) {
    const RValue* v = &args[i];
    switch (RValue_Kind(v)) {
        case VALUE_REAL: return v->val > 0.5;
        case VALUE_BOOL: return v->val != 0.0;  // NaN counts as true
        case VALUE_OBJECT: return v->pObj != nullptr;
        case VALUE_PTR: return v->ptr != nullptr;
        case VALUE_INT32:
        case VALUE_REF: return v->v32 > 0;
        case VALUE_INT64: return v->v64 > 0;
        case VALUE_UNDEFINED: return false;
        default: ReportWrongKind(v, i, "expecting a Boolean (ZKGB)"); return false;
    }
}

float ZKGetFloat(const RValue* args, int i) {
    auto direct = [](const RValue* v, float* out) {
        switch (RValue_Kind(v)) {
            case VALUE_REAL:
            case VALUE_BOOL: *out = static_cast<float>(v->val); return true;
            case VALUE_INT32:
            case VALUE_REF: *out = static_cast<float>(v->v32); return true;
            case VALUE_INT64: *out = static_cast<float>(v->v64); return true;
            default: return false;
        }
    };
    return ReadNumber<float>(&args[i], i, true, false, "expecting a Number (ZKGF)", 0.0f, direct);
}

int32_t ZKGetInt32(const RValue* args, int i) {
    auto direct = [](const RValue* v, int32_t* out) {
        switch (RValue_Kind(v)) {
            case VALUE_REAL:
            case VALUE_BOOL: *out = LowWord(Real_TruncateToInt64(v->val)); return true;
            case VALUE_INT32:
            case VALUE_REF: *out = v->v32; return true;
            case VALUE_INT64: *out = LowWord(v->v64); return true;
            default: return false;
        }
    };
    return ReadNumber<int32_t>(&args[i], i, false, false, "expecting a Number (ZKGI32)", 0, direct);
}

int64_t ZKGetInt64(const RValue* args, int i) {
    auto direct = [](const RValue* v, int64_t* out) {
        switch (RValue_Kind(v)) {
            case VALUE_REAL:
            case VALUE_BOOL: *out = Real_TruncateToInt64(v->val); return true;
            case VALUE_INT32:
            case VALUE_REF: *out = v->v32; return true;
            case VALUE_INT64: *out = v->v64; return true;
            default: return false;
        }
    };
    return ReadNumber<int64_t>(&args[i], i, false, true, "expecting a Number", 0, direct);
}

uint32_t ZKGetUint32(const RValue* args, int i) {
    auto direct = [](const RValue* v, uint32_t* out) {
        switch (RValue_Kind(v)) {
            case VALUE_REAL:
            case VALUE_BOOL:
                *out = v->val < 0 ? static_cast<uint32_t>(Real_TruncateToInt32(v->val))
                                  : static_cast<uint32_t>(Real_TruncateToInt64(v->val));
                return true;
            case VALUE_INT32:
            case VALUE_REF: *out = static_cast<uint32_t>(v->v32); return true;
            case VALUE_INT64: *out = static_cast<uint32_t>(v->v64); return true;
            default: return false;
        }
    };
    return ReadNumber<uint32_t>(&args[i], i, false, false, "expecting a Number (ZKGU32)", 0u, direct);
}

double ZKGetReal(const RValue* args, int i) {
    auto direct = [](const RValue* v, double* out) {
        switch (RValue_Kind(v)) {
            case VALUE_REAL:
            case VALUE_BOOL: *out = v->val; return true;
            case VALUE_INT32:
            case VALUE_REF: *out = v->v32; return true;
            case VALUE_INT64: *out = static_cast<double>(v->v64); return true;
            default: return false;
        }
    };
    return ReadNumber<double>(&args[i], i, false, false, "expecting a Number (ZKGR)", 0.0, direct);
}

void* ZKGetPtr(const RValue* args, int i) {
    const RValue* v = &args[i];
    if (RValue_Kind(v) == VALUE_PTR) return v->ptr;
    ReportWrongKind(v, i, "expecting a Pointer");
    return nullptr;
}

intptr_t ZKGetPtrOrInt(const RValue* args, int i) {
    const RValue* v = &args[i];
    switch (RValue_Kind(v)) {
        case VALUE_REAL: return static_cast<intptr_t>(Real_TruncateToInt64(v->val));
        case VALUE_PTR:
        case VALUE_INT64: return static_cast<intptr_t>(v->v64);
        case VALUE_INT32:
        case VALUE_REF: return v->v32;
        default: ReportWrongKind(v, i, "expecting a Number or Pointer"); return -1;
    }
}

const char* ZKGetString(const RValue* args, int i) {
    const RValue* v = &args[i];
    switch (RValue_Kind(v)) {
        case VALUE_STRING: {
            const char* text = TextOf(v);
            return text != nullptr ? text : String_Empty();
        }
        case VALUE_REAL:
        case VALUE_BOOL:
        case VALUE_INT32:
        case VALUE_REF:
        case VALUE_INT64:
        case VALUE_OBJECT: return TextFormInScratch(v);
        default: ReportWrongKind(v, i, "expecting a String (ZKGS)"); return String_Empty();
    }
}
