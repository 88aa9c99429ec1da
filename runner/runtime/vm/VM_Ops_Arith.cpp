// add, sub, mul, div, rem and mod on the typed path.
//
// Integers keep the width of their operands: two int32 give an int32 (wrapping), an int64 on
// either side an int64; a real on either side makes the row real (rem excepted: it is the integer
// quotient of the truncated operands). An integer divisor of 0 is an error for div, rem and mod,
// and so is a real divisor that truncates to 0 for rem and one below 1e-10 in magnitude for mod;
// real division follows IEEE. The smallest integer divided by -1 wraps to itself, with remainder 0,
// as the compiled operators do.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/vm/VM_Operators.h"

namespace {

constexpr double MOD_SMALLEST_DIVISOR = 1e-10;

constexpr VMOperatorTexts ADD{"DoAdd", "DoAdd :1:", "DoAdd :2:", true};
constexpr VMOperatorTexts SUB{"DoSub", "DoSub :1:", "DoSub :2:", false};
// mul names no operand in its messages; its malformed text differs too (MulProblem).
constexpr VMOperatorTexts MUL{"DoMul", "", "", true};
constexpr VMOperatorTexts DIV{"DoDiv", "DoDiv :1:", "DoDiv :2:", false};
constexpr VMOperatorTexts REM{"DoRem", "DoRem :1:", "DoRem :2:", false};
constexpr VMOperatorTexts MOD{"DoMod", "DoMod :1:", "DoMod :2:", false};

int32_t WrapAdd32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t WrapSub32(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
int32_t WrapMul32(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
int64_t WrapAdd64(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
int64_t WrapSub64(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
int64_t WrapMul64(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }
int32_t Quotient32(int32_t a, int32_t b) { return b == -1 ? WrapSub32(0, a) : a / b; }
int64_t Quotient64(int64_t a, int64_t b) { return b == -1 ? WrapSub64(0, a) : a / b; }
int32_t Remainder32(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }
int64_t Remainder64(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }

double RealOf(const VMNumber& n) {
    switch (n.row) {
        case 'd': return n.d;
        case 'i': return n.i;
        default: return double(n.l);
    }
}
int64_t WideOf(const VMNumber& n) { return n.row == 'i' ? int64_t(n.i) : n.l; }
bool IsReal(const VMNumber& n) { return n.row == 'd'; }
bool IsInteger(const VMNumber& n) { return n.row == 'i' || n.row == 'l'; }
bool IsNumber(const VMNumber& n) { return IsReal(n) || IsInteger(n); }

[[noreturn]] void ExecutionError(VMExecContext* c, const char* name) {
    // sub's text has no blank before its colons.
    if (std::string(name) == "DoSub") VM_Error(c, "DoSub:: Execution Error");
    VM_Error(c, "%s :: Execution Error", name);
}

[[noreturn]] void DivideByZero(VMExecContext* c, const char* name) { VM_Error(c, "%s :: Divide by zero", name); }

// mul's own problem texts: no operand prefix, and "Variable is malformed" for the malformed case
// and for an array on the left.
VMNumber ResolveForMul(VMExecContext* c, const VMOperand& o, VMSide side) {
    if (o.type == vmfmt::TYPE_VARIABLE) {
        switch (o.v.kind) {
            case VALUE_ARRAY: VM_Error(c, side == VMSide::Right ? "illegal array use" : "Variable is malformed");
            case VALUE_PTR: VM_Error(c, "illegal pointer use");
            case VALUE_UNDEFINED: VM_Error(c, "undefined value");
            case VALUE_REAL:
            case VALUE_BOOL:
            case VALUE_INT32:
            case VALUE_INT64:
            case VALUE_STRING: break;
            default: VM_Error(c, "Variable is malformed");
        }
    }
    return VM_Resolve(c, o, MUL, side);
}

// A string parsed as the number type of the other side ("float" for reals, "int64" for integers);
// a failure is reported and reads 0.
double ParsedReal(const char* text) {
    double d = 0;
    if (!String_ParseReal(text, &d)) VM_ReportUnconvertible(text, "float");
    return d;
}
int64_t ParsedInteger(const char* text) {
    int64_t l = 0;
    if (!String_ParseInt64(text, &l)) VM_ReportUnconvertible(text, "int64");
    return l;
}

VMResult Repeat(VMExecContext* c, const char* text, int64_t times) {
    const size_t piece = text != nullptr ? std::strlen(text) : 0;
    // A repetition past the longest string a record can hold is cut there.
    const int64_t count = times > 0 && piece > 0 ? std::min<int64_t>(times, int64_t(0x7FFFFFFF) / int64_t(piece)) : 0;
    const size_t length = size_t(count) * piece;
    char* out = static_cast<char*>(QN_ALLOC(length + 1));
    if (out == nullptr) VM_Error(c, "DoMul :: not enough memory for a string of %zu bytes", length);
    // Each copy doubles what is there: a long repetition is a few copies, not one per piece.
    if (length > 0) std::memcpy(out, text, piece);
    for (size_t done = piece; done < length; done += std::min(done, length - done))
        std::memcpy(out + done, out, std::min(done, length - done));
    out[length] = '\0';
    RValue v;
    RValue_InitOwnedString(&v, out, uint32_t(length));
    return VMResult{'s', 0, 0, 0, v.pRefString};
}

VMResult AddStrings(VMExecContext* c, const VMNumber& l, const VMNumber& r) {
    if (l.row == 's' && r.row == 's') {
        const std::string joined = std::string(l.s != nullptr ? l.s : "") + (r.s != nullptr ? r.s : "");
        return VM_StringResult(joined.data(), joined.size());
    }
    if (r.row != 's' || !IsNumber(l)) ExecutionError(c, "DoAdd");
    if (l.row == 'd') return VM_RealResult(l.d + ParsedReal(r.s));
    if (l.row == 'i') return VM_Int32Result(WrapAdd32(l.i, int32_t(ParsedInteger(r.s))));
    return VM_Int64Result(WrapAdd64(l.l, ParsedInteger(r.s)));
}

VMResult MulStrings(VMExecContext* c, const VMNumber& l, const VMNumber& r) {
    if (r.row != 's' || (l.row != 'd' && l.row != 'i')) ExecutionError(c, "DoMul");
    const int64_t times = l.row == 'i' ? l.i : Real_TruncateToInt64(l.d);
    return Repeat(c, r.s, times);
}

// The rows every arithmetic operator has, by operation.
enum class Op { Add, Sub, Mul, Div, Rem, Mod };

VMResult RealRow(VMExecContext* c, Op op, const VMNumber& l, const VMNumber& r) {
    const double a = RealOf(l), b = RealOf(r);
    switch (op) {
        case Op::Add: return VM_RealResult(a + b);
        case Op::Sub: return VM_RealResult(a - b);
        case Op::Mul: return VM_RealResult(a * b);
        case Op::Div: return VM_RealResult(a / b);
        case Op::Mod:
            if (std::fabs(b) < MOD_SMALLEST_DIVISOR) DivideByZero(c, "DoMod");
            return VM_RealResult(std::fmod(a, b));
        case Op::Rem: break;
    }
    // rem: the quotient of the truncated operands, in 64 bits (32 when the integer side is int32
    // and the real one is on the right).
    const int64_t dividend = IsReal(l) ? Real_TruncateToInt64(l.d) : WideOf(l);
    const int64_t divisor = IsReal(r) ? Real_TruncateToInt64(r.d) : WideOf(r);
    if (divisor == 0) DivideByZero(c, "DoRem");
    if (l.row == 'i' && IsReal(r)) {
        // The 32-bit quotient takes the divisor's low word, which is zero for a multiple of 2^32.
        const int32_t divisor32 = int32_t(divisor);
        if (divisor32 == 0) DivideByZero(c, "DoRem");
        return VM_RealResult(double(Quotient32(l.i, divisor32)));
    }
    if (IsReal(l) && r.row == 'l') return VM_Int64Result(Quotient64(dividend, divisor));
    return VM_RealResult(double(Quotient64(dividend, divisor)));
}

VMResult Int32Row(VMExecContext* c, Op op, int32_t a, int32_t b) {
    switch (op) {
        case Op::Add: return VM_Int32Result(WrapAdd32(a, b));
        case Op::Sub: return VM_Int32Result(WrapSub32(a, b));
        case Op::Mul: return VM_Int32Result(WrapMul32(a, b));
        case Op::Div:
            if (b == 0) DivideByZero(c, "DoDiv");
            return VM_Int32Result(Quotient32(a, b));
        case Op::Rem:
            if (b == 0) DivideByZero(c, "DoRem");
            return VM_Int32Result(Quotient32(a, b));
        case Op::Mod:
            if (b == 0) DivideByZero(c, "DoMod");
            return VM_Int32Result(Remainder32(a, b));
    }
    return VM_Int32Result(0);
}

VMResult Int64Row(VMExecContext* c, Op op, int64_t a, int64_t b) {
    switch (op) {
        case Op::Add: return VM_Int64Result(WrapAdd64(a, b));
        case Op::Sub: return VM_Int64Result(WrapSub64(a, b));
        case Op::Mul: return VM_Int64Result(WrapMul64(a, b));
        case Op::Div:
            if (b == 0) DivideByZero(c, "DoDiv");
            return VM_Int64Result(Quotient64(a, b));
        case Op::Rem:
            if (b == 0) DivideByZero(c, "DoRem");
            return VM_Int64Result(Quotient64(a, b));
        case Op::Mod:
            if (b == 0) DivideByZero(c, "DoMod");
            return VM_Int64Result(Remainder64(a, b));
    }
    return VM_Int64Result(0);
}

const char* NameOf(Op op) {
    constexpr const char* names[] = {"DoAdd", "DoSub", "DoMul", "DoDiv", "DoRem", "DoMod"};
    return names[int(op)];
}

VMResult Compute(VMExecContext* c, Op op, const VMNumber& l, const VMNumber& r) {
    if (op == Op::Add && (l.row == 's' || r.row == 's')) return AddStrings(c, l, r);
    if (op == Op::Mul && (l.row == 's' || r.row == 's')) return MulStrings(c, l, r);
    if (!IsNumber(l) || !IsNumber(r)) ExecutionError(c, NameOf(op));
    if (IsReal(l) || IsReal(r)) return RealRow(c, op, l, r);
    if (l.row == 'i' && r.row == 'i') return Int32Row(c, op, l.i, r.i);
    return Int64Row(c, op, WideOf(l), WideOf(r));
}

const VMOperatorTexts& TextsOf(Op op) {
    static const VMOperatorTexts* texts[] = {&ADD, &SUB, &MUL, &DIV, &REM, &MOD};
    return *texts[int(op)];
}

uint8_t* Arithmetic(Op op, uint32_t slot, uint32_t word, uint8_t* sp, VMExecContext* c) {
    if (op != Op::Rem && VM_GenericBinary(slot, word, sp, c)) return sp;
    VMHeldOperand right(c, sp, vmfmt::FirstType(word));
    VMHeldOperand left(c, sp, vmfmt::SecondType(word));
    const VMNumber r = op == Op::Mul ? ResolveForMul(c, right.operand, VMSide::Right)
                                     : VM_Resolve(c, right.operand, TextsOf(op), VMSide::Right);
    const VMNumber l = op == Op::Mul ? ResolveForMul(c, left.operand, VMSide::Left)
                                     : VM_Resolve(c, left.operand, TextsOf(op), VMSide::Left);
    const VMResult result = Compute(c, op, l, r);
    VM_PushResult(c, sp, result, VM_EitherIsValue(word));
    return sp;
}

}  // namespace

uint8_t* DoAdd(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* c) {
    // Two reals in value slots, the common case, without resolving anything.
    if (vmfmt::Mode(word) == 0 && vmfmt::FirstType(word) == vmfmt::TYPE_VARIABLE &&
        vmfmt::SecondType(word) == vmfmt::TYPE_VARIABLE && sp + 32 <= c->frame && VM_Tag(c, sp)[0] == TAG_VALUE &&
        VM_Tag(c, sp + 16)[0] == TAG_VALUE) {
        const RValue r = VM_Load<RValue>(sp), l = VM_Load<RValue>(sp + 16);
        if (r.kind == VALUE_REAL && l.kind == VALUE_REAL) {
            VM_ClearTags(c, sp, 4);
            VM_Store(sp + 16, RValue_MakeReal(l.val + r.val));
            return sp + 16;
        }
    }
    return Arithmetic(Op::Add, vmfmt::SLOT_ADD, word, sp, c);
}
uint8_t* DoSub(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* c) {
    return Arithmetic(Op::Sub, vmfmt::SLOT_SUB, word, sp, c);
}
uint8_t* DoMul(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* c) {
    return Arithmetic(Op::Mul, vmfmt::SLOT_MUL, word, sp, c);
}
uint8_t* DoDiv(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* c) {
    return Arithmetic(Op::Div, vmfmt::SLOT_DIV, word, sp, c);
}
uint8_t* DoRem(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* c) {
    return Arithmetic(Op::Rem, vmfmt::SLOT_REM, word, sp, c);
}
uint8_t* DoMod(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* c) {
    return Arithmetic(Op::Mod, vmfmt::SLOT_MOD, word, sp, c);
}
