// set: the comparison instruction. It always leaves an int32 slot holding 0 or 1.
//
// Kinds 1 to 6 compare on the typed path: numbers by their difference against the math epsilon
// (so 0.1 + 0.2 equals 0.3), strings byte by byte, pointers by address, two undefined values as
// equal and anything else as unequal and unordered. Kinds 7 to 15 are the script-object
// comparisons (relational, in, loose and strict equality) on whole values.
#include <cmath>
#include <cstring>

#include "runner/runtime/script_objects/JS_Number.h"
#include "runner/runtime/script_objects/JS_Object.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/vm/VM_Operators.h"

namespace {

// A resolved operand of the typed path.
struct Side {
    // Decides which of the fields below is meaningful. The rest stay zero from the Side r{} in
    // ResolveSide.
    char row;  // 'd', 'i', 'l', 'b', 's', 'p' (pointer), 'a' (array pointer), 'u' (undefined)
    double d;
    int64_t l;  // i, l and b
    const char* s;
    const void* p;
};

// A null RefString gives null text rather than an empty string, so users of the result must allow
// for null, as the strcmp in CompareTyped does.
const char* CompareTextOf(const RefString* s) { return s != nullptr ? s->text : nullptr; }

// Sorts an operand into a row by its slot type or, for a value slot, by the value's kind. Nothing
// is converted here. The text and pointers are borrowed, so the operand has to stay held until the
// comparison is over, which DoSet sees to.
Side ResolveSide(VMExecContext* c, const VMOperand& o, VMSide side) {
    Side r{};
    switch (o.type) {
        case vmfmt::TYPE_DOUBLE: r.row = 'd'; r.d = o.d; return r;
        case vmfmt::TYPE_FLOAT: r.row = 'd'; r.d = o.f; return r;
        case vmfmt::TYPE_INT32:
        case vmfmt::TYPE_SHORT: r.row = 'i'; r.l = o.i; return r;
        case vmfmt::TYPE_BOOL: r.row = 'b'; r.l = o.i; return r;
        case vmfmt::TYPE_INT64: r.row = 'l'; r.l = o.l; return r;
        case vmfmt::TYPE_STRING: r.row = 's'; r.s = CompareTextOf(o.s); return r;
        case vmfmt::TYPE_VARIABLE: break;
        // Slot types without a row of their own count as undefined instead of raising an error.
        default: r.row = 'u'; return r;
    }
    switch (o.v.kind) {
        case VALUE_REAL:
        // A bool inside a value joins the real row. Only a typed bool slot gets row 'b', and with
        // it the truncated difference in CompareNumbers.
        case VALUE_BOOL: r.row = 'd'; r.d = o.v.val; return r;
        case VALUE_STRING: r.row = 's'; r.s = CompareTextOf(o.v.pRefString); return r;
        case VALUE_INT32:
        case VALUE_REF: r.row = 'i'; r.l = o.v.v32; return r;
        case VALUE_INT64: r.row = 'l'; r.l = o.v.v64; return r;
        case VALUE_PTR:
        case VALUE_OBJECT: r.row = 'p'; r.p = o.v.ptr; return r;
        case VALUE_ARRAY: r.row = 'a'; r.p = o.v.ptr; return r;
        case VALUE_UNDEFINED: r.row = 'u'; return r;
        // Kinds without a case, VALUE_UNSET and VALUE_NULL among them, stop the run here. The
        // number in the message is 1 for the right operand and 2 for the left.
        default: VM_Error(c, "DoSet :%d: Malformed variable", side == VMSide::Right ? 1 : 2);
    }
}

bool IsNumberSide(const Side& s) { return s.row == 'd' || s.row == 'i' || s.row == 'l' || s.row == 'b'; }

// Callers that already know the exact order pass -1, 0 or 1 as the difference, so one routine
// turns the sign into the answer for each kind.
bool FromDifference(uint32_t kind, double d) { return VM_FromDifference(kind, d, VM_Epsilon()); }

// With no order between the operands only "not equal" holds. Less, greater and their or-equal
// forms are all false, so !(a < b) does not imply a >= b.
bool Unordered(uint32_t kind) { return kind == vmfmt::CMP_NE; }

bool CompareNumbers(uint32_t kind, const Side& l, const Side& r) {
    if (l.row != 'd' && r.row != 'd') {
        // Integers compare exactly: a difference could wrap.
        return FromDifference(kind, l.l < r.l ? -1.0 : l.l > r.l ? 1.0 : 0.0);
    }
    // At least one side is a real from here on. An integer on the other side is widened to double,
    // which is exact for magnitudes up to 2^53.
    const double a = l.row == 'd' ? l.d : double(l.l);
    const double b = r.row == 'd' ? r.d : double(r.l);
    // A typed bool on either side compares the truncated difference (never a NaN).
    if (l.row == 'b' || r.row == 'b') return FromDifference(kind, double(Real_TruncateToInt32(a - b)));
    return VM_CompareReals(kind, a, b, VM_Epsilon());
}

// A string against a number: the text read as the number's type.
bool CompareStringWithNumber(uint32_t kind, const char* text, const Side& number, bool stringOnLeft) {
    // Text that does not parse is an ordinary answer for equality kinds, but is reported for
    // ordering kinds, where neither result would mean anything.
    const bool equality = kind == vmfmt::CMP_EQ || kind == vmfmt::CMP_NE;
    Side parsed{};
    bool ok = false;
    if (number.row == 'd') {
        parsed.row = 'd';
        ok = String_ParseReal(text, &parsed.d);
        if (!ok && !equality) VM_ReportUnconvertible(text, "float");
    } else if (number.row == 'b') {
        bool b = false;
        parsed.row = 'b';
        ok = String_ParseBool(text, &b);
        parsed.l = b ? 1 : 0;
        if (!ok && !equality) VM_ReportUnconvertible(text, "bool");
    } else {
        // An int32 takes this branch as well as an int64. Both sides are then integers, so
        // CompareNumbers orders them exactly: "5" against int32 5 gives difference 0.
        parsed.row = 'l';
        ok = String_ParseInt64(text, &parsed.l);
        if (!ok && !equality) VM_ReportUnconvertible(text, "int64");
    }
    // Unparsable text equals no number: "abc" == 0 is false and "abc" != 0 is true, whatever the
    // parser left in parsed.
    if (!ok && equality) return kind == vmfmt::CMP_NE;
    // The original sides are restored, because the sign of the difference depends on them. "3" < 5
    // must compare 3 with 5, not 5 with 3.
    return stringOnLeft ? CompareNumbers(kind, parsed, number) : CompareNumbers(kind, number, parsed);
}

// Resolves both operands, then tries the row pairings from the most specific down; a pair that
// fits none is unordered. The array check has to come first, since arrays would otherwise be
// ordered by address with the other pointers.
bool CompareTyped(VMExecContext* c, uint32_t kind, const VMOperand& left, const VMOperand& right) {
    // The right side is resolved first, so when both variables are malformed the message is about
    // the right one.
    const Side r = ResolveSide(c, right, VMSide::Right);
    const Side l = ResolveSide(c, left, VMSide::Left);
    const bool identity = kind == vmfmt::CMP_EQ || kind == vmfmt::CMP_NE;
    if (!identity) {
        if (r.row == 'a') VM_Error(c, "illegal array use");
        // An array on the left is let through when the right side is undefined. That pair matches
        // no rule below and ends as unordered, so array < undefined is false, while undefined <
        // array has already raised the error above.
        if (l.row == 'a' && r.row != 'u') VM_Error(c, "illegal array use");
    }
    if (IsNumberSide(l) && IsNumberSide(r)) return CompareNumbers(kind, l, r);
    if (l.row == 's' && IsNumberSide(r)) return CompareStringWithNumber(kind, l.s, r, true);
    if (r.row == 's' && IsNumberSide(l)) return CompareStringWithNumber(kind, r.s, l, false);
    if (l.row == 's' && r.row == 's') {
        // Null text compares as empty text. Only the sign of strcmp's result is defined, so it is
        // reduced to -1, 0 or 1 before it is used as a difference.
        const int order = std::strcmp(l.s != nullptr ? l.s : "", r.s != nullptr ? r.s : "");
        return FromDifference(kind, order < 0 ? -1.0 : order > 0 ? 1.0 : 0.0);
    }
    const bool lp = l.row == 'p' || l.row == 'a', rp = r.row == 'p' || r.row == 'a';
    if (lp && rp) {
        // Built-in < on pointers to unrelated objects has no specified result in C++, so the
        // addresses are compared as integers.
        const auto a = reinterpret_cast<uintptr_t>(l.p), b = reinterpret_cast<uintptr_t>(r.p);
        return FromDifference(kind, a < b ? -1.0 : a > b ? 1.0 : 0.0);
    }
    // A difference of 0 satisfies the or-equal kinds as well as plain equality.
    if (l.row == 'u' && r.row == 'u') return FromDifference(kind, 0);
    return Unordered(kind);
}

// Runs before any conversion, so no operand is converted when the other is unset. The left side is
// checked first and its message wins when both are unset.
void RequireBothSet(VMExecContext* c, const RValue& left, const RValue& right, const char* before, const char* after) {
    if (RValue_Kind(&left) == VALUE_UNSET) VM_RaiseReferenceError(c, before);
    if (RValue_Kind(&right) == VALUE_UNSET) VM_RaiseReferenceError(c, after);
}

// x < y by the abstract relational comparison: 1 true, 0 false, -1 undefined.
int JSLess(VMExecContext* c, const RValue& x, const RValue& y, bool leftFirst) {
    HeldValue out;
    // The result comes back as a value because it has three outcomes; the return code only tells
    // whether the conversions succeeded.
    const int code = JS_LessThan(&out.value, &x, &y, leftFirst);
    VM_CheckConversion(c, code, "could not compare values");
    if (RValue_Kind(&out.value) == VALUE_UNDEFINED) return -1;
    return RValue_ToBool(&out.value) ? 1 : 0;
}

bool HasProperty(VMExecContext* c, const RValue& left, const RValue& right) {
    if (RValue_Kind(&right) != VALUE_OBJECT || right.pObj == nullptr)
        VM_Error(c, "right-hand side of in operator must be an object");
    HeldValue name;
    VM_CheckConversion(c, JS_ToString(&name.value, &left), "could not convert left-hand side of in operator to a string");
    // A name without text is looked up as the empty string.
    const char* text = RValue_Kind(&name.value) == VALUE_STRING && name.value.pRefString != nullptr
                           ? name.value.pRefString->text
                           : "";
    HeldValue found;
    JS_GetProperty(right.pObj, &found.value, text != nullptr ? text : "");
    // Presence is judged by the kind alone, so a property that exists but holds undefined still
    // answers true.
    return RValue_Kind(&found.value) != VALUE_UNSET;
}

bool CompareGeneric(VMExecContext* c, uint32_t kind, const RValue& l, const RValue& r) {
    switch (kind) {
        case vmfmt::CMP_JS_LT:
        case vmfmt::CMP_JS_GT:
        case vmfmt::CMP_JS_LE:
        case vmfmt::CMP_JS_GE: {
            RequireBothSet(c, l, r, "could not find lhs variable on assignment", "could not find lhs variable on assignment");
            if (kind == vmfmt::CMP_JS_LT) return JSLess(c, l, r, true) == 1;
            if (kind == vmfmt::CMP_JS_GT) return JSLess(c, r, l, true) == 1;
            // x <= y is asked as "not y < x". Testing for 0 rather than for "not 1" keeps the
            // undefined outcome false: 2 <= NaN gives -1, hence false, while 3 <= 3 gives 0, hence
            // true.
            if (kind == vmfmt::CMP_JS_LE) return JSLess(c, r, l, false) == 0;
            return JSLess(c, l, r, true) == 0;
        }
        case vmfmt::CMP_IN:
            RequireBothSet(c, l, r, "could not find variable before 'in'", "could not find variable after 'in'");
            return HasProperty(c, l, r);
        case vmfmt::CMP_JS_EQ:
        case vmfmt::CMP_JS_NE: {
            RequireBothSet(c, l, r, "could not find variable before comparison", "could not find variable after comparison");
            HeldValue out;
            // Loose equality may convert its operands and so can fail, which is why it returns a
            // code. The strict comparison below converts nothing and answers directly.
            VM_CheckConversion(c, JS_LooseEquals(&out.value, &l, &r), "could not compare values");
            const bool equal = RValue_ToBool(&out.value);
            return kind == vmfmt::CMP_JS_EQ ? equal : !equal;
        }
        default: {
            RequireBothSet(c, l, r, "could not find variable before '==='/'!=='", "could not find variable after '==='/'!=='");
            const bool equal = JS_StrictEquals(&l, &r);
            return kind == vmfmt::CMP_STRICT_EQ ? equal : !equal;
        }
    }
}

}  // namespace

// The right operand is on top and must be popped before the left. Both stay held to the end of the
// function, because the sides built from them borrow their text and pointers.
uint8_t* DoSet(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* c) {
    const uint32_t kind = vmfmt::Mode(word);
    VMHeldOperand right(c, sp, vmfmt::FirstType(word));
    VMHeldOperand left(c, sp, vmfmt::SecondType(word));
    bool answer = false;
    // The range test relies on the typed kinds being numbered without a gap from CMP_LT to CMP_GT,
    // with the script kinds starting at CMP_JS_LT. A kind outside both ranges, such as 0, is an
    // error.
    if (kind >= vmfmt::CMP_LT && kind <= vmfmt::CMP_GT) {
        answer = CompareTyped(c, kind, left.operand, right.operand);
    } else if (kind >= vmfmt::CMP_JS_LT) {
        HeldValue r(VM_OperandValue(right.operand));
        HeldValue l(VM_OperandValue(left.operand));
        answer = CompareGeneric(c, kind, l.value, r.value);
    } else {
        VM_Error(c, "DoSet :: Execution Error");
    }
    VM_PushRaw(sp, int32_t(answer ? 1 : 0));
    return sp;
}
