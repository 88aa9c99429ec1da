// neg and not on the typed path: they change the top slot in place (a string becomes a real value
// slot).
#include <cmath>
#include <cstring>

#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/vm/VM_Operators.h"

namespace {

// Applies negation or complement to the operand on top of the stack. DoNeg and DoNot first offer
// the instruction to VM_GenericUnary and go on to Unary only when it declines. Unary chooses by
// the word's first type and passes variable slots to OnValue; string operands from either one end
// in FromString. The returned stack pointer is the one to continue with, and operands that cannot
// be used leave through VM_Error.
constexpr uint64_t SIGN_BIT = 0x8000000000000000ull;
constexpr uint32_t FLOAT_SIGN_BIT = 0x80000000u;

constexpr VMOperatorTexts NEG{"DoNeg", "DoNeg :1:", "DoNeg :1:", false};
constexpr VMOperatorTexts NOT{"DoNot", "DoNot ::", "DoNot ::", false};

// Flips the sign bit instead of subtracting from zero, so 0.0 becomes -0.0, where 0.0 - 0.0 would
// stay 0.0.
double FlipSign(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    bits ^= SIGN_BIT;
    std::memcpy(&d, &bits, 8);
    return d;
}

// Works on the integer part and returns to a real: 5.0 becomes -6.0, and 1.0 becomes -2.0 rather
// than 0.0.
double Complement(double d) { return double(~Real_TruncateToInt64(d)); }

// A string operand becomes the real the operator makes of its parsed text, in a value slot.
uint8_t* FromString(VMExecContext* c, uint8_t* sp, RefString* s, bool negate, const VMOperatorTexts& texts) {
    const char* text = s != nullptr ? s->text : nullptr;
    double d = 0;
    if (!String_ParseReal(text, &d)) {
        // The text lies in the string record, so it is reported before the release; the release in
        // turn precedes VM_Error, which does not return.
        VM_ReportUnconvertible(text, "float");
        if (s != nullptr) RefString_Release(s);
        VM_Error(c, "%s :: Execution Engine - Cannot operate on string type", texts.name);
    }
    if (s != nullptr) RefString_Release(s);
    VM_PushValue(c, sp, RValue_MakeReal(negate ? FlipSign(d) : Complement(d)));
    return sp;
}

uint8_t* OnValue(VMExecContext* c, uint8_t* sp, bool negate) {
    // Peeking leaves the slot in place for VM_Store to overwrite at the same stack pointer. Only
    // the string case pops, because FromString pushes a new slot.
    RValue v = VM_PeekValue(c, sp);
    switch (v.kind) {
        case VALUE_REAL:
        // The kind is left alone, so a bool value holding 1.0 stays a bool and holds -2.0 after
        // not.
        case VALUE_BOOL: v.val = negate ? FlipSign(v.val) : Complement(v.val); break;
        // Unsigned subtraction wraps where signed negation would overflow: the lowest int32,
        // -2147483648, gives itself back.
        case VALUE_INT32: v.v32 = negate ? int32_t(0u - uint32_t(v.v32)) : ~v.v32; break;
        case VALUE_INT64: v.v64 = negate ? int64_t(0ull - uint64_t(v.v64)) : ~v.v64; break;
        case VALUE_STRING: {
            RValue taken = VM_PopValue(c, sp);
            return FromString(c, sp, taken.pRefString, negate, negate ? NEG : NOT);
        }
        case VALUE_ARRAY: VM_Error(c, negate ? "DoNeg :1: illegal array use" : "DoNot :: illegal array use");
        case VALUE_PTR: VM_Error(c, negate ? "DoNeg :1: illegal pointer use" : "DoNot :: Malformed variable");
        case VALUE_UNDEFINED: VM_Error(c, negate ? "DoNeg :1: undefined value" : "DoNot :: Malformed variable");
        default: VM_Error(c, negate ? "DoNeg :1: Malformed variable" : "DoNot :: Malformed variable");
    }
    VM_Store(sp, v);
    return sp;
}

uint8_t* Unary(bool negate, uint32_t word, uint8_t* sp, VMExecContext* c) {
    switch (vmfmt::FirstType(word)) {
        case vmfmt::TYPE_DOUBLE: {
            const double d = VM_PopRaw<double>(c, sp);
            VM_PushRaw(sp, negate ? FlipSign(d) : Complement(d));
            return sp;
        }
        case vmfmt::TYPE_FLOAT: {
            float f = VM_PopRaw<float>(c, sp);
            if (negate) {
                uint32_t bits;
                std::memcpy(&bits, &f, 4);
                bits ^= FLOAT_SIGN_BIT;
                std::memcpy(&f, &bits, 4);
            } else {
                // Floats are complemented through 32 bits, while doubles go through 64.
                f = float(~Real_TruncateToInt32(f));
            }
            VM_PushRaw(sp, f);
            return sp;
        }
        case vmfmt::TYPE_INT32:
        case vmfmt::TYPE_SHORT: {
            const int32_t i = VM_PopRaw<int32_t>(c, sp);
            VM_PushRaw(sp, negate ? int32_t(0u - uint32_t(i)) : ~i);
            return sp;
        }
        case vmfmt::TYPE_INT64: {
            const int64_t l = VM_PopRaw<int64_t>(c, sp);
            VM_PushRaw(sp, negate ? int64_t(0ull - uint64_t(l)) : ~l);
            return sp;
        }
        case vmfmt::TYPE_BOOL: {
            const int32_t b = VM_PopRaw<int32_t>(c, sp);
            // Only a typed bool gets a logical not: 0 becomes 1, and 1 or 5 becomes 0. Negation
            // treats it as an int, so 1 becomes -1.
            VM_PushRaw(sp, negate ? int32_t(0u - uint32_t(b)) : int32_t(b == 0 ? 1 : 0));
            return sp;
        }
        case vmfmt::TYPE_STRING:
        case vmfmt::TYPE_DEBUG_STRING: {
            RefString* s = VM_PopString(c, sp);
            return FromString(c, sp, s, negate, negate ? NEG : NOT);
        }
        case vmfmt::TYPE_VARIABLE: return OnValue(c, sp, negate);
        default:
            // VM_Error does not return, so the message after it is reached only for not.
            if (negate) VM_Error(c, "DoNeg :: Execution Engine - Cannot operate on string type");
            VM_Error(c, "DoNot :: Malformed variable");
    }
}

}  // namespace

uint8_t* DoNeg(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* c) {
    if (VM_GenericUnary(vmfmt::SLOT_NEG, word, sp, c)) return sp;
    return Unary(true, word, sp, c);
}

uint8_t* DoNot(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* c) {
    if (VM_GenericUnary(vmfmt::SLOT_NOT, word, sp, c)) return sp;
    return Unary(false, word, sp, c);
}
