// What the operator instructions share: operands resolved to the typed rows of their tables, the
// result slot, and the texts of their errors. Private to runner/runtime/vm.
//
// A binary instruction's top slot (the first type) is the right-hand operand, the slot below it
// (the second type) the left-hand one. On the typed path (mode 0 and every mode an operator has no
// generic meaning for) a value operand is replaced by what it holds: reals and bools by a double,
// int32 by an int32, int64 by an int64; a string stays a string for add, mul, set and conv and is
// parsed as a real for the others. The result takes a value slot when either declared type is v,
// else a typed slot of its own width.
#pragma once

#include <cstdint>

#include "runner/runtime/vm/VM_Internal.h"

// An operand after resolution.
struct VMNumber {
    char row;  // 'd' double, 'i' int32, 'l' int64, 'b' bool, 's' string, 'p' pointer, 'u' undefined, 'x' none
    double d;
    int32_t i;
    int64_t l;
    const char* s;  // string text (null for a null string)
    const void* p;
};

// The operator's messages: its name ("DoAdd"), the prefixes of its right and left operands
// (":1:" and ":2:" in most), and whether a string on either side parses as a real.
struct VMOperatorTexts {
    const char* name;
    const char* rightPrefix;
    const char* leftPrefix;
    bool keepsStrings;
};

// Which operand a resolution is for.
enum class VMSide { Right, Left };

// Resolves a popped operand for the typed path; reports through VM_Error what has no row.
VMNumber VM_Resolve(VMExecContext* c, const VMOperand& o, const VMOperatorTexts& texts, VMSide side);
// A string operand's text parsed as a real; a failure reports "unable to convert string" and then
// the operator's "Cannot operate on string type" (VM_Error).
// fromValue: the string came from a value slot (div and rem say ":1:" for one on the right).
double VM_ParseRealOrFail(VMExecContext* c, const char* text, const VMOperatorTexts& texts, VMSide side,
                          bool fromValue);

// The result of an instruction whose declared types were left and right.
struct VMResult {
    char row;  // 'd', 'i', 'l', 'b' or 's'
    double d;
    int32_t i;
    int64_t l;
    RefString* s;  // owned
};
inline VMResult VM_RealResult(double d) { return VMResult{'d', d, 0, 0, nullptr}; }
inline VMResult VM_Int32Result(int32_t i) { return VMResult{'i', 0, i, 0, nullptr}; }
inline VMResult VM_Int64Result(int64_t l) { return VMResult{'l', 0, 0, l, nullptr}; }
inline VMResult VM_BoolResult(bool b) { return VMResult{'b', 0, b ? 1 : 0, 0, nullptr}; }
// A new string record holding the text.
VMResult VM_StringResult(const char* text, size_t length);
// Pushes the result: a value slot when asValue, else its typed slot.
void VM_PushResult(VMExecContext* c, uint8_t*& sp, const VMResult& result, bool asValue);
inline bool VM_EitherIsValue(uint32_t word) {
    return vmfmt::FirstType(word) == vmfmt::TYPE_VARIABLE || vmfmt::SecondType(word) == vmfmt::TYPE_VARIABLE;
}

// An operand as a whole value for the generic modes: d, f, i and l become reals, b a bool, s a
// string value (its reference moved), v as it is. The operand is emptied.
RValue VM_OperandValue(VMOperand& o);
// "unable to convert string \"%s\" to ..." through the error reporter.
void VM_ReportUnconvertible(const char* text, const char* to);
// A JS conversion's failure code: 2 (an exception) leaves through the unwinding or stops the run;
// 1 (reported) reports text and stops the run.
void VM_CheckConversion(VMExecContext* c, int code, const char* text);

// The generic modes (VM_Ops_Generic.cpp): true when the word's mode is one the operator handles
// that way, after it did.
bool VM_GenericBinary(uint32_t slot, uint32_t word, uint8_t*& sp, VMExecContext* c);
bool VM_GenericUnary(uint32_t slot, uint32_t word, uint8_t*& sp, VMExecContext* c);
// set's comparison kinds 7 to 15.
void VM_GenericCompare(uint32_t kind, uint8_t*& sp, VMExecContext* c, uint32_t word);

// The math epsilon the comparisons use.
double VM_Epsilon();

// ---- the typed comparison of two reals (set kinds 1 to 6), inline for the threaded loop ----
// The answer of a kind from the sign of left - right against the epsilon; a NaN difference
// answers 0 for every kind.
inline bool VM_FromDifference(uint32_t kind, double d, double eps) {
    if (d != d) return false;
    switch (kind) {
        case vmfmt::CMP_LT: return d < -eps;
        case vmfmt::CMP_LE: return d <= eps;
        case vmfmt::CMP_EQ: return d >= -eps && d <= eps;
        case vmfmt::CMP_NE: return !(d >= -eps && d <= eps);
        case vmfmt::CMP_GE: return d >= -eps;
        default: return d > eps;
    }
}
// a - b, where two infinities of one sign are equal and two NaNs unequal.
inline double VM_RealDifference(double a, double b, double eps) {
    const double d = a - b;
    if (d == d) [[likely]]
        return d;
    if (__builtin_isinf(a) && __builtin_isinf(b) && __builtin_signbit(a) == __builtin_signbit(b)) return 0;
    if (a != a && b != b) return 2 * eps;
    return d;
}
inline bool VM_CompareReals(uint32_t kind, double a, double b, double eps) {
    return VM_FromDifference(kind, VM_RealDifference(a, b, eps), eps);
}
