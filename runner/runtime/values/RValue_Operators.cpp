// The in-place arithmetic operators of compiled script code.
//
// Each operator classifies its left value L by kind and changes it in place; the right value R is
// read before L is written, so both may be the same storage. Integer arithmetic wraps in two's
// complement. An integral division or remainder by zero never faults: the division reports
// "divide by zero", the remainder reports nothing, and in both cases L keeps its value and kind.
// The quotient and remainder of the smallest integer by -1 wrap (to itself and to 0) instead of
// trapping.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "runner/runtime/errors/Error.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/RValue.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RValue_Text.h"
#include "runner/runtime/values/RefString.h"

namespace {

// The longest text a string record can describe: its length keeps bit 31 for the constant mark.
constexpr uint64_t kMaxStringLength = 0x7FFFFFFF;

bool IsNumber(uint32_t kind) { return kind == VALUE_REAL || kind == VALUE_BOOL; }

double RealOf(const RValue* r) { return RValue_Kind(r) == VALUE_REAL ? r->val : RValue_ToReal(r); }

// The text of a string value; null when it has no record or no text.
const char* TextOf(const RValue* v) { return v->pRefString != nullptr ? v->pRefString->text : nullptr; }

void SetReal(RValue* l, double d) {
    l->val = d;
    l->kind = VALUE_REAL;
}

void SetInt64(RValue* l, int64_t i) {
    l->v64 = i;
    l->kind = VALUE_INT64;
}

// L held a string: its reference is dropped and it becomes the real d.
void ReplaceStringWithReal(RValue* l, double d) {
    RValue_Free(l);
    SetReal(l, d);
}

// L (already released) becomes a string owning text; its attribute flags stay.
void SetOwnedString(RValue* l, char* text, uint64_t length) {
    uint32_t flags = l->flags;
    RValue_InitOwnedString(l, text, static_cast<uint32_t>(length));
    l->flags = flags;
}

int32_t AddInt32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t SubInt32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int32_t MulInt32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
int64_t AddInt64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
int64_t SubInt64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
int64_t MulInt64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }

// Truncating division and remainder for a non-zero divisor; -1 is handled apart because the
// hardware traps on the smallest integer divided by it.
int32_t DivInt32(int32_t a, int32_t b) { return b == -1 ? SubInt32(0, a) : a / b; }
int32_t ModInt32(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }
int64_t DivInt64(int64_t a, int64_t b) { return b == -1 ? SubInt64(0, a) : a / b; }
int64_t ModInt64(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }

// A double truncated to 64 bits the way the processor does it: NaN and values outside the range
// give the smallest integer.
int64_t TruncToInt64(double d) {
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(d);
}

// Real divisor for %=: a zero one is reported, and fmod then stores NaN when the report returns.
double ModDivisor(const RValue* r) {
    double d = RealOf(r);
    if (d == 0) Error_Report("unable to mod by 0");
    return d;
}

void ReportInvalidTypesWithReal(const char* op, const RValue* l, double x) {
    RValue right = RValue_MakeReal(x);
    RValue_ReportInvalidTypes(op, l, &right);
}

// *= with a number on the left and a string on the right: the string repeated L times.
void RepeatString(RValue* l, const RValue* r) {
    int32_t count = RValue_ToInt32(l);
    const char* text = TextOf(r);
    uint64_t pieceLength = text != nullptr ? std::strlen(text) : 0;
    uint64_t total = count > 0 ? pieceLength * static_cast<uint64_t>(count) : 0;
    if (total > kMaxStringLength) {
        Error_Report("*= :: resulting string too long (%llu bytes)", static_cast<unsigned long long>(total));
        return;
    }
    auto* repeated = static_cast<char*>(QN_ALLOC(total + 1));
    for (uint64_t at = 0; at < total; at += pieceLength) std::memcpy(repeated + at, text, pieceLength);
    repeated[total] = '\0';
    RValue_Free(l);
    SetOwnedString(l, repeated, total);
}

// Appends in place when the left string is the only holder of an owned text whose block has
// room; otherwise makes a new text with half as much room again, so that a text built by repeated
// += grows in amortised linear time. The record's length is the text's (no NUL inside it).
void ConcatStrings(RValue* l, const RValue* r) {
    RefString* record = l->pRefString;
    const char* a = TextOf(l);
    const char* b = TextOf(r);
    uint64_t lengthA = a != nullptr ? record->Length() : 0;
    uint64_t lengthB = b != nullptr ? std::strlen(b) : 0;
    uint64_t total = lengthA + lengthB;
    if (total > kMaxStringLength) {
        Error_Report("+= :: resulting string too long (%llu bytes)", static_cast<unsigned long long>(total));
        return;
    }
    const bool soleOwner = a != nullptr && record->count == 1 && !record->IsConstant();
    if (soleOwner && MemoryManager_BlockCapacity(a) > total) {
        char* text = const_cast<char*>(a);
        // b may be this very text (s += s): the bytes read lie before the ones written.
        if (lengthB > 0) std::memmove(text + lengthA, b, lengthB);
        text[total] = '\0';
        record->length = static_cast<uint32_t>(total);
        return;
    }
    const uint64_t capacity = soleOwner ? std::min<uint64_t>(total + 1 + total / 2, kMaxStringLength + 1) : total + 1;
    auto* text = static_cast<char*>(QN_ALLOC(capacity));
    if (lengthA > 0) std::memcpy(text, a, lengthA);
    if (lengthB > 0) std::memcpy(text + lengthA, b, lengthB);
    text[total] = '\0';
    RValue_Free(l);
    SetOwnedString(l, text, total);
}

// Result operators: result = L, then the assignment operator with the right side as a real. An
// exception unwinding through leaves the result released and undefined.
template <typename Operator>
RValue* ApplyToCopy(RValue* result, const RValue* l, double x, Operator apply) {
    RValue_InitCopy(result, l);
    RValue right = RValue_MakeReal(x);
    try {
        apply(result, &right);
    } catch (...) {
        RValue_Free(&right);
        if (result != l) {
            RValue_Free(result);
            *result = RValue_MakeUndefined();
        }
        throw;
    }
    RValue_Free(&right);
    return result;
}

}  // namespace

void RValue_ReportInvalidTypes(const char* op, const RValue* l, const RValue* r) {
    ScopedTextBuffer left, right;
    TextBuffer_AppendValue(left.Get(), l);
    TextBuffer_AppendValue(right.Get(), r);
    Error_Report("invalid type for %s lhs=%s (type=%d), rhs=%s (type=%d)", op, left.Text(),
                 static_cast<int>(RValue_Kind(l)), right.Text(), static_cast<int>(RValue_Kind(r)));
}

RValue* RValue_AddAssign(RValue* l, const RValue* r) {
    uint32_t rk = RValue_Kind(r);
    switch (RValue_Kind(l)) {
        case VALUE_REAL:
        case VALUE_BOOL: l->val += RealOf(r); break;
        case VALUE_STRING:
            if (rk == VALUE_STRING)
                ConcatStrings(l, r);
            else
                Error_Report("unable to add a number to string");
            break;
        case VALUE_INT32:
            if (rk == VALUE_REAL)
                SetReal(l, static_cast<double>(l->v32) + r->val);
            else
                l->v32 = AddInt32(l->v32, RValue_ToInt32(r));
            break;
        case VALUE_INT64:
            if (rk == VALUE_REAL)
                SetReal(l, static_cast<double>(l->v64) + r->val);
            else
                l->v64 = AddInt64(l->v64, RValue_ToInt64(r));
            break;
        default: RValue_ReportInvalidTypes("+=", l, r); break;
    }
    return l;
}

RValue* RValue_AddAssignInt(RValue* l, int32_t n) {
    switch (RValue_Kind(l)) {
        case VALUE_REAL:
        case VALUE_BOOL: l->val += n; break;
        case VALUE_STRING: Error_Report("unable to add a number to string"); break;
        case VALUE_INT32: l->v32 = AddInt32(l->v32, n); break;
        case VALUE_INT64: l->v64 = AddInt64(l->v64, n); break;
        default: ReportInvalidTypesWithReal("+=", l, n); break;
    }
    return l;
}

RValue* RValue_AddAssignReal(RValue* l, double x) {
    switch (RValue_Kind(l)) {
        case VALUE_REAL:
        case VALUE_BOOL: l->val += x; break;
        case VALUE_STRING: Error_Report("unable to add a number to string"); break;
        case VALUE_INT32: SetReal(l, static_cast<double>(l->v32) + x); break;
        case VALUE_INT64: SetReal(l, static_cast<double>(l->v64) + x); break;
        default: ReportInvalidTypesWithReal("+=", l, x); break;
    }
    return l;
}

RValue* RValue_SubAssign(RValue* l, const RValue* r) {
    uint32_t rk = RValue_Kind(r);
    switch (RValue_Kind(l)) {
        case VALUE_REAL:
        case VALUE_BOOL: l->val -= RealOf(r); break;
        case VALUE_STRING: {
            double left = RValue_ToReal(l);
            ReplaceStringWithReal(l, left - RealOf(r));
            break;
        }
        case VALUE_INT32:
            if (rk == VALUE_REAL)
                SetReal(l, static_cast<double>(l->v32) - r->val);
            else
                l->v32 = SubInt32(l->v32, RValue_ToInt32(r));
            break;
        case VALUE_INT64:
            if (rk == VALUE_REAL)
                SetReal(l, static_cast<double>(l->v64) - r->val);
            else
                l->v64 = SubInt64(l->v64, RValue_ToInt64(r));
            break;
        default: RValue_ReportInvalidTypes("-=", l, r); break;
    }
    return l;
}

RValue* RValue_MulAssign(RValue* l, const RValue* r) {
    uint32_t lk = RValue_Kind(l);
    uint32_t rk = RValue_Kind(r);
    if (rk == VALUE_STRING && (IsNumber(lk) || lk == VALUE_INT32 || lk == VALUE_INT64)) {
        RepeatString(l, r);
        return l;
    }
    switch (lk) {
        case VALUE_REAL:
        case VALUE_BOOL: l->val *= RealOf(r); break;
        case VALUE_INT32:
            if (rk == VALUE_INT64)
                SetInt64(l, MulInt64(l->v32, r->v64));
            else if (rk == VALUE_INT32)
                l->v32 = MulInt32(l->v32, r->v32);
            else
                SetReal(l, static_cast<double>(l->v32) * RealOf(r));
            break;
        case VALUE_INT64:
            if (rk == VALUE_INT64)
                l->v64 = MulInt64(l->v64, r->v64);
            else if (rk == VALUE_INT32)
                l->v64 = MulInt64(l->v64, r->v32);
            else
                SetReal(l, static_cast<double>(l->v64) * RealOf(r));
            break;
        default: RValue_ReportInvalidTypes("*=", l, r); break;  // strings included
    }
    return l;
}

RValue* RValue_DivAssign(RValue* l, const RValue* r) {
    uint32_t rk = RValue_Kind(r);
    switch (RValue_Kind(l)) {
        case VALUE_REAL:
        case VALUE_BOOL:
            if (rk == VALUE_PTR)
                RValue_ReportInvalidTypes("/=", l, r);
            else
                l->val /= RealOf(r);  // IEEE: a zero divisor gives an infinity or NaN
            break;
        case VALUE_STRING: {
            double left = RValue_ToReal(l);
            ReplaceStringWithReal(l, left / RealOf(r));
            break;
        }
        case VALUE_INT32:
            if (rk == VALUE_INT64) {
                if (r->v64 == 0)
                    Error_Report("divide by zero");
                else
                    SetInt64(l, DivInt64(l->v32, r->v64));
            } else if (rk == VALUE_INT32) {
                if (r->v32 == 0)
                    Error_Report("divide by zero");
                else
                    l->v32 = DivInt32(l->v32, r->v32);
            } else {
                SetReal(l, static_cast<double>(l->v32) / RealOf(r));
            }
            break;
        case VALUE_INT64:
            if (rk == VALUE_PTR) {
                RValue_ReportInvalidTypes("/=", l, r);
            } else if (rk == VALUE_INT64 || rk == VALUE_INT32) {
                int64_t divisor = rk == VALUE_INT64 ? r->v64 : r->v32;
                if (divisor == 0)
                    Error_Report("divide by zero");
                else
                    l->v64 = DivInt64(l->v64, divisor);
            } else {
                SetReal(l, static_cast<double>(l->v64) / RealOf(r));
            }
            break;
        default: RValue_ReportInvalidTypes("/=", l, r); break;
    }
    return l;
}

RValue* RValue_ModAssign(RValue* l, const RValue* r) {
    uint32_t rk = RValue_Kind(r);
    switch (RValue_Kind(l)) {
        case VALUE_REAL:
        case VALUE_BOOL:
            if (rk == VALUE_PTR) {
                RValue_ReportInvalidTypes("%=", l, r);
            } else {
                double d = ModDivisor(r);
                l->val = std::fmod(l->val, d);
            }
            break;
        case VALUE_STRING: {
            double d = ModDivisor(r);
            double left = RValue_ToReal(l);
            ReplaceStringWithReal(l, std::fmod(left, d));
            break;
        }
        case VALUE_INT32:
            if (rk == VALUE_PTR) {
                RValue_ReportInvalidTypes("%=", l, r);
            } else if (rk == VALUE_INT64) {
                if (r->v64 != 0) SetInt64(l, ModInt64(l->v32, r->v64));
            } else if (rk == VALUE_INT32) {
                if (r->v32 != 0) l->v32 = ModInt32(l->v32, r->v32);
            } else {
                double d = ModDivisor(r);
                SetReal(l, std::fmod(static_cast<double>(l->v32), d));
            }
            break;
        case VALUE_INT64:
            if (rk == VALUE_PTR) {
                RValue_ReportInvalidTypes("%=", l, r);
            } else if (rk == VALUE_INT64 || rk == VALUE_INT32) {
                int64_t divisor = rk == VALUE_INT64 ? r->v64 : r->v32;
                if (divisor != 0) l->v64 = ModInt64(l->v64, divisor);
            } else {
                double d = ModDivisor(r);
                SetReal(l, std::fmod(static_cast<double>(l->v64), d));
            }
            break;
        default: RValue_ReportInvalidTypes("%=", l, r); break;
    }
    return l;
}

RValue* RValue_OrAssignInt(RValue* l, int32_t n) {
    switch (RValue_Kind(l)) {
        case VALUE_REAL:
        case VALUE_BOOL: l->val = static_cast<double>(TruncToInt64(l->val) | static_cast<int64_t>(n)); break;
        case VALUE_INT32: l->v32 |= n; break;
        case VALUE_INT64: l->v64 |= static_cast<int64_t>(n); break;
        default: ReportInvalidTypesWithReal("|=", l, n); break;  // strings included
    }
    return l;
}

RValue* RValue_PostIncrement(RValue* l, RValue* oldValue) {
    if (oldValue != nullptr) RValue_InitCopy(oldValue, l);
    switch (RValue_Kind(l)) {
        case VALUE_REAL: l->val += 1; break;
        case VALUE_BOOL: SetReal(l, l->val + 1); break;
        case VALUE_STRING: {
            double left = RValue_ToReal(l);
            ReplaceStringWithReal(l, left + 1);
            break;
        }
        case VALUE_INT32: l->v32 = AddInt32(l->v32, 1); break;
        case VALUE_INT64: l->v64 = AddInt64(l->v64, 1); break;
        default: RValue_ReportInvalidTypes("++", l, l); break;
    }
    return l;
}

RValue* RValue_SubInt(RValue* result, const RValue* l, int32_t n) {
    return ApplyToCopy(result, l, n, RValue_SubAssign);
}

RValue* RValue_MulInt(RValue* result, const RValue* l, int32_t n) {
    return ApplyToCopy(result, l, n, RValue_MulAssign);
}

RValue* RValue_MulReal(RValue* result, const RValue* l, double x) {
    return ApplyToCopy(result, l, x, RValue_MulAssign);
}

RValue* RValue_DivReal(RValue* result, const RValue* l, double x) {
    return ApplyToCopy(result, l, x, RValue_DivAssign);
}

RValue* RValue_ModuloInt(RValue* result, const RValue* l, int32_t n) {
    return ApplyToCopy(result, l, n, RValue_ModAssign);
}
