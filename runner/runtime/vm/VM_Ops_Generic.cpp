// The generic modes of the operators: both operands become whole values and follow the
// script-object conversions (to a primitive, a number, a 32-bit integer, a truth value, a string)
// instead of the typed rows. An operand that is unset raises a ReferenceError naming the side; a
// conversion that fails reports the operator's text and stops the run (or, when it raised an
// exception a try block takes, leaves through it). Results are real value slots, except the
// truth values of not (mode 1) and conv (bit 8), which are int32 slots.
#include <cmath>
#include <string>

#include "runner/runtime/script_objects/JS_Number.h"
#include "runner/runtime/script_objects/JS_Object.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/vm/VM_Operators.h"

namespace {

// The NaN the generic mod and neg write.
constexpr uint64_t GENERIC_NAN_BITS = 0x7FFFFFFFFFFFFFFFull;

// The bits are copied, not computed, so the result has exactly this pattern; a NaN out of
// arithmetic has no guaranteed one.
double GenericNaN() {
    double d;
    std::memcpy(&d, &GENERIC_NAN_BITS, sizeof d);
    return d;
}

bool IsUnsetValue(const RValue& v) { return RValue_Kind(&v) == VALUE_UNSET; }

// The two operands of a binary instruction as values: right on top, left below it.
struct GenericPair {
    // Holding both values here means they are let go together when the pair ends, after the result
    // has been computed.
    HeldValue left;
    HeldValue right;
};

// Pops the right operand from the top and then the left below it, leaving sp under both, ready for
// the result. The order of these two declarations is the pop order and must not be swapped.
void TakeOperands(VMExecContext* c, uint8_t*& sp, uint32_t word, GenericPair* pair) {
    VMHeldOperand right(c, sp, vmfmt::FirstType(word));
    VMHeldOperand left(c, sp, vmfmt::SecondType(word));
    pair->right.value = VM_OperandValue(right.operand);
    pair->left.value = VM_OperandValue(left.operand);
}

// Called ahead of the conversions, so an unset operand raises its error before anything is done
// with the other one. When both are unset, the left side's text is used.
void RequireOperandsSet(VMExecContext* c, const GenericPair& p, const char* before, const char* after) {
    if (IsUnsetValue(p.left.value)) VM_RaiseReferenceError(c, before);
    if (IsUnsetValue(p.right.value)) VM_RaiseReferenceError(c, after);
}

// Converts by the script rules, not by the typed rows. The converted value is held only long
// enough to read the number out; failure is the text VM_CheckConversion reports when the
// conversion does not succeed.
double GenericNumber(VMExecContext* c, const RValue& v, const char* failure) {
    HeldValue number;
    VM_CheckConversion(c, JS_ToNumber(&number.value, &v, false), failure);
    return RValue_ToReal(&number.value);
}

int32_t GenericInt32(VMExecContext* c, const RValue& v, const char* failure) {
    HeldValue number;
    VM_CheckConversion(c, JS_ToInt32(&number.value, &v), failure);
    // The converted integer is read back through int64 and then narrowed.
    return int32_t(RValue_ToInt64(&number.value));
}

uint32_t GenericUint32(VMExecContext* c, const RValue& v, const char* failure) {
    HeldValue number;
    VM_CheckConversion(c, JS_ToUint32(&number.value, &v), failure);
    // Reading through int64 matters here: the upper half of the unsigned range, up to 4294967295,
    // would not fit an int32.
    return uint32_t(RValue_ToInt64(&number.value));
}

void PushReal(VMExecContext* c, uint8_t*& sp, double d) { VM_PushValue(c, sp, RValue_MakeReal(d)); }

// Copies the text into a std::string, because the converted value is let go on return and its
// pointer would dangle. A result without text becomes an empty string.
std::string GenericText(VMExecContext* c, const RValue& v, const char* failure) {
    HeldValue text;
    VM_CheckConversion(c, JS_ToString(&text.value, &v), failure);
    const RefString* s = RValue_Kind(&text.value) == VALUE_STRING ? text.value.pRefString : nullptr;
    return s != nullptr && s->text != nullptr ? std::string(s->text) : std::string();
}

// Addition that may also join text. Both sides are reduced to primitives first, and only then is
// it decided between joining and adding, since an object may turn out to be a string. With "1" and
// 2 the result is "12"; with 1 and 2 it is 3.
void AddValues(VMExecContext* c, uint8_t*& sp, const GenericPair& p) {
    HeldValue left, right;
    VM_CheckConversion(c, F_JS_ToPrimitive(&left.value, &p.left.value, VALUE_UNDEFINED),
                       "Could not convert left-hand-side of add operator to a primitive");
    VM_CheckConversion(c, F_JS_ToPrimitive(&right.value, &p.right.value, VALUE_UNDEFINED),
                       "Could not convert right-hand-side of add operator to a primitive");
    // One string is enough: the other side is then converted to text too. The primitives are used
    // here and below, not the original operands, so an object is not reduced a second time.
    if (RValue_Kind(&left.value) == VALUE_STRING || RValue_Kind(&right.value) == VALUE_STRING) {
        const std::string joined = GenericText(c, left.value, "Could not convert left-hand-side of add operator to a primitive") +
                                   GenericText(c, right.value, "Could not convert right-hand-side of add operator to a primitive");
        RValue v;
        RValue_InitString(&v, joined.c_str());
        // v has no holder of its own, because the string goes over to the pushed slot.
        VM_PushValue(c, sp, v);
        return;
    }
    PushReal(c, sp,
             GenericNumber(c, left.value, "Could not convert left-hand-side of add operator to a number") +
                 GenericNumber(c, right.value, "Could not convert right-hand-side of add operator to a number"));
}

// The remainder by the ECMAScript rule, with the sign of the dividend.
double ScriptRemainder(double a, double b) {
    // fmod would give a NaN for these inputs as well, but the fixed pattern is wanted. Testing b
    // here also means a zero divisor raises no error.
    if (std::isnan(a) || std::isnan(b) || std::isinf(a) || b == 0) return GenericNaN();
    // The dividend is returned untouched, so 5 % infinity is 5 and a negative zero keeps its sign.
    if (std::isinf(b) || a == 0) return a;
    // fmod cuts the quotient toward zero: -5 % 3 gives -2, not 1.
    return std::fmod(a, b);
}

// The four messages of one operator: unset left, unset right, failed left conversion and failed
// right conversion.
struct BitTexts {
    const char* before;
    const char* after;
    const char* leftFailure;
    const char* rightFailure;
};

// Works on 32-bit integers whatever the operands were, and pushes the result as a real. This
// differs from the typed path, where int64 operands keep 64 bits.
void GenericBitwise(VMExecContext* c, uint8_t*& sp, uint32_t slot, uint32_t word, const GenericPair& p) {
    static const BitTexts AND{"could not find variable before '&'", "could not find variable after '&'",
                              "DoAdd - could not convert lhs expr to a number",
                              "DoAdd - could not convert rhs expr to a number"};
    static const BitTexts OR{"could not find variable before '|'", "could not find variable after '|'",
                             "DoOr - could not convert lhs expr to a number",
                             "DoOr - could not convert rhs expr to a number"};
    static const BitTexts XOR{"could not find variable before '^'", "could not find variable after '^'",
                              "DoXor - could not convert lhs expr to a number",
                              "DoXor - could not convert rhs expr to a number"};
    static const BitTexts SHL{"could not find variable before '<<'", "could not find variable after '<<'",
                              "DoOr - could not convert lhs expr to a number",
                              "DoOr - could not convert rhs expr to a number"};
    static const BitTexts SHR{"could not find variable before '>>'", "could not find variable after '>>'",
                              "DoOr - could not convert lhs expr to a number #2",
                              "DoOr - could not convert rhs expr to a number #2"};
    static const BitTexts USHR{"could not find variable before '>>'", "could not find variable after '>>'",
                               "DoOr - could not convert lhs expr to a number #1",
                               "DoOr - could not convert rhs expr to a number #1"};
    // Bit 15 has a meaning for shr only. It is tested last in the choice of texts below, so the
    // other operators never look at it.
    const bool logical = (word & 0x8000u) != 0;
    const BitTexts& t = slot == vmfmt::SLOT_AND   ? AND
                        : slot == vmfmt::SLOT_OR  ? OR
                        : slot == vmfmt::SLOT_XOR ? XOR
                        : slot == vmfmt::SLOT_SHL ? SHL
                        : logical                 ? USHR
                                                  : SHR;
    RequireOperandsSet(c, p, t.before, t.after);
    if (slot == vmfmt::SLOT_SHR) {
        // Shr converts its count before the shifted value, the reverse of the other operators, so
        // when both conversions would fail the right side is the one reported. The mask limits the
        // count to 0 to 31: a count of 33 shifts by 1.
        const uint32_t count = GenericUint32(c, p.right.value, t.rightFailure) & 31;
        if (logical) {
            // The unsigned type makes the shift bring in zeros and keeps the result positive: -8
            // is read as 4294967288, and shifted by 1 gives 2147483644.
            const uint32_t left = GenericUint32(c, p.left.value, t.leftFailure);
            PushReal(c, sp, double(left >> count));
        } else {
            // The signed type keeps the sign: -8 shifted by 1 gives -4.
            const int32_t left = GenericInt32(c, p.left.value, t.leftFailure);
            PushReal(c, sp, double(left >> count));
        }
        return;
    }
    const int32_t left = GenericInt32(c, p.left.value, t.leftFailure);
    const int32_t right = GenericInt32(c, p.right.value, t.rightFailure);
    switch (slot) {
        case vmfmt::SLOT_AND: PushReal(c, sp, double(left & right)); break;
        case vmfmt::SLOT_OR: PushReal(c, sp, double(left | right)); break;
        case vmfmt::SLOT_XOR: PushReal(c, sp, double(left ^ right)); break;
        // The default is shl. Shifting as unsigned avoids overflowing a signed integer, and the
        // cast back restores the sign: 1 << 31 gives -2147483648.
        default: PushReal(c, sp, double(int32_t(uint32_t(left) << (uint32_t(right) & 31)))); break;
    }
}

// Decides whether the generic path takes the instruction. Mode 0 is refused for each slot, and so
// is an unlisted mode of an arithmetic operator; the bitwise operators accept whatever is not 0.
bool IsGenericBinaryMode(uint32_t slot, uint32_t mode) {
    switch (slot) {
        case vmfmt::SLOT_ADD: return mode == 1 || mode == 2;
        case vmfmt::SLOT_SUB:
        case vmfmt::SLOT_MUL:
        case vmfmt::SLOT_DIV:
        case vmfmt::SLOT_MOD: return mode == 1;
        case vmfmt::SLOT_AND:
        case vmfmt::SLOT_OR:
        case vmfmt::SLOT_XOR:
        case vmfmt::SLOT_SHL:
        case vmfmt::SLOT_SHR: return mode != 0;
        default: return false;
    }
}

// Each operator checks for unset operands, converts both sides to numbers and pushes a real. Add
// in mode 1 is the exception, because it may push a string.
void GenericArithmetic(VMExecContext* c, uint8_t*& sp, uint32_t slot, uint32_t mode, const GenericPair& p) {
    switch (slot) {
        case vmfmt::SLOT_ADD:
            if (mode == 1) {
                RequireOperandsSet(c, p, "could not find variable before '+' operator", "could not find variable after '+' operator");
                AddValues(c, sp, p);
                return;
            }
            // Mode 2 adds numbers only and never joins text: "1" and 2 give 3 here, where mode 1
            // gives "12".
            RequireOperandsSet(c, p, "could not find variable before '+'", "could not find variable after '+'");
            PushReal(c, sp,
                     GenericNumber(c, p.left.value, "Could not convert left-hand-side of add operator to a number # 2") +
                         GenericNumber(c, p.right.value, "Could not convert right-hand-side of add operator to a number # 2"));
            return;
        case vmfmt::SLOT_SUB:
            RequireOperandsSet(c, p, "could not find variable before '-'", "could not find variable after '-'");
            PushReal(c, sp,
                     GenericNumber(c, p.left.value, "Could not convert left-hand-side of subtraction operator to a number") -
                         GenericNumber(c, p.right.value, "Could not convert right-hand-side of subtraction operator to a number"));
            return;
        case vmfmt::SLOT_MUL:
        case vmfmt::SLOT_DIV: {
            // One text serves both sides, so for these operators the message does not tell which
            // operand was unset.
            const char* unset = slot == vmfmt::SLOT_MUL ? "could not find lhs variable on multiply" : "could not find lhs variable on div";
            RequireOperandsSet(c, p, unset, unset);
            const double a = GenericNumber(c, p.left.value, "Could not convert left-hand-side of '*' operator to a number");
            const double b = GenericNumber(c, p.right.value, "Could not convert right-hand-side of '*' operator to a number");
            // Plain floating-point division: 1 / 0 gives infinity and 0 / 0 a NaN, with no error
            // raised for a zero divisor.
            PushReal(c, sp, slot == vmfmt::SLOT_MUL ? a * b : a / b);
            return;
        }
        // Only mod is left for the default, since IsGenericBinaryMode has already turned away
        // slots without a generic mode.
        default: {
            RequireOperandsSet(c, p, "could not find lhs variable on mod", "could not find lhs variable on mod");
            const double a = GenericNumber(c, p.left.value, "Could not convert left-hand-side of '%' operator to a number");
            const double b = GenericNumber(c, p.right.value, "Could not convert right-hand-side of '%' operator to a number");
            PushReal(c, sp, ScriptRemainder(a, b));
            return;
        }
    }
}

}  // namespace

// Returns false with sp and the stack untouched when the mode belongs to the typed path, so the
// caller can carry on with its own pops. On true both operands are gone, the result is pushed and
// sp is up to date, and the caller has only to return it.
bool VM_GenericBinary(uint32_t slot, uint32_t word, uint8_t*& sp, VMExecContext* c) {
    const uint32_t mode = vmfmt::Mode(word);
    // This has to stay ahead of TakeOperands: once the operands are popped, the typed path could
    // no longer find them.
    if (!IsGenericBinaryMode(slot, mode)) return false;
    GenericPair pair;
    TakeOperands(c, sp, word, &pair);
    if (slot == vmfmt::SLOT_AND || slot == vmfmt::SLOT_OR || slot == vmfmt::SLOT_XOR || slot == vmfmt::SLOT_SHL ||
        slot == vmfmt::SLOT_SHR)
        GenericBitwise(c, sp, slot, word, pair);
    else
        GenericArithmetic(c, sp, slot, mode, pair);
    return true;
}

// Same contract as VM_GenericBinary, for one operand: false means nothing was popped.
bool VM_GenericUnary(uint32_t slot, uint32_t word, uint8_t*& sp, VMExecContext* c) {
    const uint32_t mode = vmfmt::Mode(word);
    // Conv reads its mode as two separate bits, while the other operators need exactly 1 or 2. A
    // conv with mode 5 is therefore generic, but a neg with mode 5 is not.
    const bool generic = slot == vmfmt::SLOT_CONV ? (mode & 3) != 0 : (mode == 1 || mode == 2);
    if (!generic) return false;
    VMHeldOperand top(c, sp, vmfmt::FirstType(word));
    HeldValue v(VM_OperandValue(top.operand));
    switch (slot) {
        case vmfmt::SLOT_NEG: {
            if (IsUnsetValue(v.value))
                VM_RaiseReferenceError(c, mode == 1 ? "could not find lhs variable in unary-" : "could not find lhs variable in unary - #2");
            const double d = GenericNumber(c, v.value, "Unary - could not convert expr to a number");
            // Mode 2 pushes the converted number unchanged, as unary plus does; mode 1 negates it.
            // A NaN being negated is replaced by the fixed pattern, since a minus sign would only
            // flip its sign bit.
            PushReal(c, sp, mode == 2 ? d : std::isnan(d) ? GenericNaN() : -d);
            return true;
        }
        case vmfmt::SLOT_NOT:
            if (mode == 1) {
                if (IsUnsetValue(v.value)) VM_RaiseReferenceError(c, "could not find lhs variable in logical not");
                // Logical not leaves an int32 slot, not a value slot, so the instruction that
                // follows must read it as such.
                VM_PushRaw(sp, int32_t(JS_ToBoolean(&v.value) ? 0 : 1));
                return true;
            }
            if (IsUnsetValue(v.value)) VM_RaiseReferenceError(c, "could not find lhs variable in binary not");
            // Mode 2 inverts the bits of the 32-bit integer: 5 gives -6.
            PushReal(c, sp, double(~GenericInt32(c, v.value, "Unary ~ could not convert expr to a number")));
            return true;
        default:
            if (IsUnsetValue(v.value)) VM_RaiseReferenceError(c, "could not find lhs variable on conv");
            // The truth-value bit is tested first, so it wins when both mode bits are set. The
            // result is an int32 slot, while the number conversion below pushes a value slot.
            if ((mode & 1) != 0) {
                VM_PushRaw(sp, int32_t(JS_ToBoolean(&v.value) ? 1 : 0));
                return true;
            }
            PushReal(c, sp, GenericNumber(c, v.value, "DoConv - could not convert expr to a number"));
            return true;
    }
}
