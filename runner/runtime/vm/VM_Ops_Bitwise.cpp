// and, or, xor, shl and shr on the typed path.
//
// Reals are truncated to 64 bits first and give a real back; int32 pairs stay int32 (shift
// counts masked to 31), int64 on either side gives int64 (counts masked to 63). Two bools are
// combined as truth values. shr shifts arithmetically, or, with bit 15 of its word, logically at
// the left operand's width.
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/vm/VM_Operators.h"

namespace {

constexpr uint32_t SHR_UNSIGNED_BIT = 0x8000;

constexpr VMOperatorTexts AND{"DoAnd", "DoAnd :1:", "DoAnd :2:", false};
constexpr VMOperatorTexts OR{"DoOr", "DoOr :1:", "DoOr :2:", false};
constexpr VMOperatorTexts XOR{"DoXor", "DoXor :1:", "DoXor :2:", false};
// shl's right-hand prefix has lost its 1.
constexpr VMOperatorTexts SHL{"DoShl", "DoShl ::", "DoShl :2:", false};
constexpr VMOperatorTexts SHR{"DoShr", "DoShr :1:", "DoShr :2:", false};

enum class BitOp { And, Or, Xor, Shl, Shr };

int64_t Wide(const VMNumber& n) {
    switch (n.row) {
        case 'd': return Real_TruncateToInt64(n.d);
        case 'i': return n.i;
        default: return n.l;
    }
}
bool IsBitNumber(const VMNumber& n) { return n.row == 'd' || n.row == 'i' || n.row == 'l'; }

[[noreturn]] void ExecutionError(VMExecContext* c, const VMOperatorTexts& texts) {
    VM_Error(c, "%s :: Execution Error", texts.name);
}

int64_t Logic(BitOp op, int64_t a, int64_t b) {
    switch (op) {
        case BitOp::And: return a & b;
        case BitOp::Or: return a | b;
        default: return a ^ b;
    }
}

// A shift at a width: count masked to width - 1; logical shifts bring in zeros at that width.
int64_t Shift(BitOp op, int64_t value, int64_t count, bool narrow, bool logical) {
    const int32_t n = int32_t(count & (narrow ? 31 : 63));
    if (op == BitOp::Shl) return narrow ? int64_t(int32_t(uint32_t(value) << n)) : int64_t(uint64_t(value) << n);
    if (!logical) return narrow ? int64_t(int32_t(value) >> n) : value >> n;
    return narrow ? int64_t(uint32_t(value) >> n) : int64_t(uint64_t(value) >> n);
}

VMResult BoolRows(VMExecContext* c, BitOp op, const VMNumber& l, const VMNumber& r, const VMOperatorTexts& texts) {
    if (l.row == 'b' && r.row == 'b') {
        const bool a = l.i != 0, b = r.i != 0;
        if (op == BitOp::And) return VM_BoolResult(a && b);
        if (op == BitOp::Or) return VM_BoolResult(a || b);
        if (op == BitOp::Xor) return VM_BoolResult(a != b);
        ExecutionError(c, texts);
    }
    // A bool beside a real: and and or only.
    const VMNumber& boolSide = l.row == 'b' ? l : r;
    const VMNumber& realSide = l.row == 'b' ? r : l;
    if (realSide.row != 'd' || (op != BitOp::And && op != BitOp::Or)) ExecutionError(c, texts);
    const int64_t flag = boolSide.i == 1 ? 1 : 0;
    const int64_t real = Real_TruncateToInt64(realSide.d);
    if (op == BitOp::And) return VM_RealResult(double(real & (boolSide.i != 0 ? 1 : 0)));
    return VM_RealResult(double(real | flag));
}

VMResult BitCompute(VMExecContext* c, BitOp op, uint32_t word, const VMNumber& l, const VMNumber& r,
                 const VMOperatorTexts& texts) {
    if (l.row == 'b' || r.row == 'b') return BoolRows(c, op, l, r, texts);
    if (!IsBitNumber(l) || !IsBitNumber(r)) ExecutionError(c, texts);
    const bool shift = op == BitOp::Shl || op == BitOp::Shr;
    const bool logical = op == BitOp::Shr && (word & SHR_UNSIGNED_BIT) != 0;
    if (l.row == 'd' || r.row == 'd') {
        const int64_t a = Wide(l), b = Wide(r);
        return VM_RealResult(double(shift ? Shift(op, a, b, l.row == 'i', logical) : Logic(op, a, b)));
    }
    if (l.row == 'i' && r.row == 'i')
        return VM_Int32Result(int32_t(shift ? Shift(op, l.i, r.i, true, logical) : Logic(op, l.i, r.i)));
    const int64_t a = Wide(l), b = Wide(r);
    return VM_Int64Result(shift ? Shift(op, a, b, false, logical) : Logic(op, a, b));
}

uint8_t* BitwiseOp(BitOp op, const VMOperatorTexts& texts, uint32_t slot, uint32_t word, uint8_t* sp, VMExecContext* c) {
    if (VM_GenericBinary(slot, word, sp, c)) return sp;
    VMHeldOperand right(c, sp, vmfmt::FirstType(word));
    VMHeldOperand left(c, sp, vmfmt::SecondType(word));
    const VMNumber r = VM_Resolve(c, right.operand, texts, VMSide::Right);
    const VMNumber l = VM_Resolve(c, left.operand, texts, VMSide::Left);
    VM_PushResult(c, sp, BitCompute(c, op, word, l, r, texts), VM_EitherIsValue(word));
    return sp;
}

}  // namespace

uint8_t* DoAnd(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* c) {
    return BitwiseOp(BitOp::And, AND, vmfmt::SLOT_AND, word, sp, c);
}
uint8_t* DoOr(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* c) {
    return BitwiseOp(BitOp::Or, OR, vmfmt::SLOT_OR, word, sp, c);
}
uint8_t* DoXor(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* c) {
    return BitwiseOp(BitOp::Xor, XOR, vmfmt::SLOT_XOR, word, sp, c);
}
uint8_t* DoShl(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* c) {
    return BitwiseOp(BitOp::Shl, SHL, vmfmt::SLOT_SHL, word, sp, c);
}
uint8_t* DoShr(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* c) {
    return BitwiseOp(BitOp::Shr, SHR, vmfmt::SLOT_SHR, word, sp, c);
}
