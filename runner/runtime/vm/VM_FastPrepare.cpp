// Choosing the threaded loop's inline forms when a code block is prepared: each instruction's
// own form, then the four-instruction runs, which take the place of their first instruction's.
#include <cstring>
#include <initializer_list>

#include "runner/runtime/vm/VM_Fast.h"
#include "runner/runtime/vm/VM_Internal.h"

namespace {

using namespace vmfmt;

const uint8_t* OperandOf(const uint8_t* code, const VMPrepared& e) { return code + e.offset + 4; }

bool IsPushLocal(const VMPrepared& e) { return Opcode(e.word) == OP_PUSHL && WordOperandSize(e.word) == 4; }

// pop.v.v into a local, whole, not in write mode: the store DoPopLocalFast takes.
bool IsWholeLocalStore(const VMPrepared& e, const uint8_t* code) {
    if (e.handler != DoPopLocalFast) return false;
    const uint32_t flags = VM_Load<uint32_t>(OperandOf(code, e)) &
                           (VARREF_WHOLE | VARREF_KIND_IN_WORD | VARREF_WRITE_MODE | VARREF_KIND_PLUS_100000);
    return flags == (VARREF_WHOLE | VARREF_KIND_IN_WORD);
}

// pop.v.i or pop.v.d into a local, whole, not in write mode: a raw number stored as a real.
bool IsWholeLocalRawStore(const VMPrepared& e, const uint8_t* code) {
    if (Opcode(e.word) != OP_POP || FirstType(e.word) != TYPE_VARIABLE || Short(e.word) != KIND_LOCAL ||
        (SecondType(e.word) != TYPE_INT32 && SecondType(e.word) != TYPE_DOUBLE) || e.local < 0)
        return false;
    const uint32_t flags = VM_Load<uint32_t>(OperandOf(code, e)) &
                           (VARREF_WHOLE | VARREF_KIND_IN_WORD | VARREF_WRITE_MODE | VARREF_KIND_PLUS_100000);
    return flags == (VARREF_WHOLE | VARREF_KIND_IN_WORD);
}

// push.v of a member of self (kind -1) or of the value on the stack (kind -9), whole and not in write
// mode: the variable id, or -1.
int32_t MemberPushOf(const VMPrepared& e, const uint8_t* code, int32_t kind) {
    if (Opcode(e.word) != OP_PUSH || FirstType(e.word) != TYPE_VARIABLE || Short(e.word) != kind) return -1;
    const uint32_t operand = VM_Load<uint32_t>(OperandOf(code, e));
    constexpr uint32_t MASK = VARREF_WHOLE | VARREF_KIND_IN_WORD | VARREF_WRITE_MODE | VARREF_KIND_PLUS_100000;
    if ((operand & MASK) != (VARREF_WHOLE | VARREF_KIND_IN_WORD)) return -1;
    return int32_t(operand & VARREF_ID_MASK);
}

int32_t LocalIdOf(const VMPrepared& e, const uint8_t* code) {
    return int32_t(VM_Load<uint32_t>(OperandOf(code, e)) & VARREF_ID_MASK);
}

// A constant push of a raw slot: its bytes (4 or 8) and their bits; 0 for any other instruction.
int32_t RawPushOf(const VMPrepared& e, const uint8_t* code, uint64_t* bits) {
    if (Opcode(e.word) == OP_PUSHI) {
        *bits = uint32_t(int32_t(Short(e.word)));
        return 4;
    }
    if (Opcode(e.word) != OP_PUSH) return 0;
    switch (FirstType(e.word)) {
        case TYPE_DOUBLE:
        case TYPE_INT64: *bits = VM_Load<uint64_t>(OperandOf(code, e)); return 8;
        case TYPE_FLOAT:
        case TYPE_INT32:
        case TYPE_BOOL: *bits = VM_Load<uint32_t>(OperandOf(code, e)); return 4;
        default: return 0;
    }
}

// A constant a run's operator takes as a real: push.d under a .d operand, push.i or push.i.e
// under an .i one. Answers the operator's first type, or TYPE_NONE.
uint32_t RunConstantOf(const VMPrepared& e, const uint8_t* code, double* value) {
    uint64_t bits = 0;
    const int32_t bytes = RawPushOf(e, code, &bits);
    if (bytes == 8 && Opcode(e.word) == OP_PUSH && FirstType(e.word) == TYPE_DOUBLE) {
        std::memcpy(value, &bits, 8);
        return TYPE_DOUBLE;
    }
    if (bytes == 4 && (Opcode(e.word) == OP_PUSHI || FirstType(e.word) == TYPE_INT32)) {
        *value = double(int32_t(uint32_t(bits)));
        return TYPE_INT32;
    }
    return TYPE_NONE;
}

// add, sub, mul or div on the typed path with a value below and the given type on top.
bool ArithmeticOf(const VMPrepared& e, uint32_t topType, uint8_t* op) {
    if (Mode(e.word) != 0 || SecondType(e.word) != TYPE_VARIABLE || FirstType(e.word) != topType) return false;
    switch (Opcode(e.word)) {
        case OP_ADD: *op = FAST_ADD; return true;
        case OP_SUB: *op = FAST_SUB; return true;
        case OP_MUL: *op = FAST_MUL; return true;
        case OP_DIV: *op = FAST_DIV; return true;
        case OP_MOD: *op = FAST_MOD; return true;
        default: return false;
    }
}

// set with a typed kind (1 to 6), a value below and the given type on top.
bool ComparisonOf(const VMPrepared& e, uint32_t topType, uint8_t* kind) {
    if (Opcode(e.word) != OP_SET || SecondType(e.word) != TYPE_VARIABLE || FirstType(e.word) != topType) return false;
    const uint32_t k = Mode(e.word);
    if (k < CMP_LT || k > CMP_GT) return false;
    *kind = uint8_t(k);
    return true;
}

// push.v -13.#n: the whole value of the running function's argument n; -1 for anything else.
int32_t ArgumentPushOf(const VMPrepared& e, const uint8_t* code) {
    if (Opcode(e.word) != OP_PUSH || FirstType(e.word) != TYPE_VARIABLE || Short(e.word) != KIND_ARGUMENT_SLOT)
        return -1;
    const uint32_t operand = VM_Load<uint32_t>(OperandOf(code, e));
    constexpr uint32_t MASK = VARREF_WHOLE | VARREF_KIND_IN_WORD | VARREF_WRITE_MODE | VARREF_KIND_PLUS_100000;
    if ((operand & MASK) != (VARREF_WHOLE | VARREF_KIND_IN_WORD)) return -1;
    const int32_t id = int32_t(operand & VARREF_ID_MASK);
    return (id >> 8) == 0 ? id : -1;
}

bool IsConditionalBranch(const VMPrepared& e) { return Opcode(e.word) == OP_BT || Opcode(e.word) == OP_BF; }

// The branch's landing instruction (the closing entry for the end of the code); -1 if none.
int32_t TargetOf(const VMPrepared& e, const int32_t* indexMap, const VMPrepared& closing, int32_t count) {
    const int64_t target = int64_t(e.offset) + BranchOffset(e.word);
    if (target == closing.offset) return count;
    if (target < 0 || target > closing.offset || (target & 3) != 0) return -1;
    return indexMap[target >> 2];
}

void ChooseSingle(VMPrepared& e, const uint8_t* code, const int32_t* indexMap, const VMPrepared& closing,
                  int32_t count) {
    uint64_t bits = 0;
    if (IsPushLocal(e)) {
        e.fast = FAST_PUSH_LOCAL;
    } else if (IsWholeLocalStore(e, code)) {
        e.fast = FAST_STORE_LOCAL;
    } else if (const int32_t bytes = RawPushOf(e, code, &bits); bytes != 0) {
        e.fast = bytes == 8 ? FAST_PUSH_RAW8 : FAST_PUSH_RAW4;
        e.constant = bits;
    } else if (Opcode(e.word) == OP_B || IsConditionalBranch(e)) {
        e.target = TargetOf(e, indexMap, closing, count);
        if (e.target < 0) return;
        e.fast = Opcode(e.word) == OP_B ? FAST_BRANCH : FAST_BRANCH_IF;
        e.branchIfTrue = Opcode(e.word) == OP_BT;
    } else if (ArithmeticOf(e, TYPE_VARIABLE, &e.op)) {
        e.fast = FAST_VALUES_ARITH;
    } else if (ArithmeticOf(e, TYPE_DOUBLE, &e.op)) {
        e.fast = FAST_VALUE_DOUBLE_ARITH;
    } else if (ArithmeticOf(e, TYPE_INT32, &e.op)) {
        e.fast = FAST_VALUE_INT_ARITH;
    } else if (Opcode(e.word) == OP_NEG && Mode(e.word) == 0 && FirstType(e.word) == TYPE_VARIABLE) {
        e.fast = FAST_NEG_VALUE;
    } else if (Opcode(e.word) == OP_CONV && Mode(e.word) == 0 && FirstType(e.word) == TYPE_VARIABLE &&
               SecondType(e.word) == TYPE_INT32) {
        e.fast = FAST_CONV_VALUE_TO_INT;
    } else if (e.handler == DoCallScriptFast) {
        e.fast = FAST_CALL_SCRIPT;
    } else if (e.handler == DoCallBuiltinFast && e.callee != nullptr) {
        e.fast = FAST_CALL_BUILTIN;
    } else if (e.handler == DoPopGlobalElementFast) {
        e.fast = FAST_STORE_GLOBAL_ELEMENT;
    } else if (IsWholeLocalRawStore(e, code)) {
        e.fast = FAST_STORE_LOCAL_RAW;
    } else if (const int32_t id = MemberPushOf(e, code, KIND_SELF); id >= 0) {
        e.fast = FAST_PUSH_SELF_MEMBER;
        e.constant = uint64_t(id);
    } else if (const int32_t member = MemberPushOf(e, code, KIND_STACK_TARGET); member >= 0) {
        e.fast = FAST_PUSH_STACK_MEMBER;
        e.constant = uint64_t(member);
    } else if (Opcode(e.word) == OP_DUP && e.word == (uint32_t(OP_DUP) << 24 | uint32_t(TYPE_VARIABLE) << 16)) {
        // dup.v 0: no swap, one slot of the value type.
        e.fast = FAST_DUP_VALUE;
    } else if (Opcode(e.word) == OP_CALLV && FirstType(e.word) == TYPE_VARIABLE && Short(e.word) >= 0) {
        e.fast = FAST_CALL_METHOD;
    } else if (Opcode(e.word) == OP_RET && FirstType(e.word) == TYPE_VARIABLE) {
        e.fast = FAST_RETURN_VALUE;
    } else if (const int32_t n = ArgumentPushOf(e, code); n >= 0) {
        e.fast = FAST_PUSH_ARGUMENT;
        e.constant = uint64_t(n);
    }
    e.span = 1;
}

void UseLocals(VMPrepared& e, const VMPrepared* run, const uint8_t* code, std::initializer_list<uint8_t> which) {
    int32_t k = 0;
    for (const uint8_t at : which) {
        e.ids[k] = LocalIdOf(run[at], code);
        e.cacheOf[k] = at;
        e.fusedLocal[k] = run[at].local;
        ++k;
    }
}

// The four instructions at run form one of the runs; true when they did.
bool ChooseRun(VMPrepared* run, const uint8_t* code, const int32_t* indexMap, const VMPrepared& closing,
               int32_t count) {
    VMPrepared& e = run[0];
    if (!IsPushLocal(run[0])) return false;
    uint8_t op = 0;
    double constant = 0;
    const bool secondIsLocal = IsPushLocal(run[1]);
    const uint32_t topType = secondIsLocal ? TYPE_VARIABLE : RunConstantOf(run[1], code, &constant);
    if (topType == TYPE_NONE) return false;
    if (ArithmeticOf(run[2], topType, &op) && IsWholeLocalStore(run[3], code)) {
        e.fast = secondIsLocal ? FAST_LOCAL_LOCAL_STORE : FAST_LOCAL_CONST_STORE;
        if (secondIsLocal)
            UseLocals(e, run, code, {0, 1, 3});
        else
            UseLocals(e, run, code, {0, 3});
    } else if (ComparisonOf(run[2], topType, &op) && IsConditionalBranch(run[3])) {
        const int32_t target = TargetOf(run[3], indexMap, closing, count);
        if (target < 0) return false;
        e.fast = secondIsLocal ? FAST_LOCAL_LOCAL_BRANCH : FAST_LOCAL_CONST_BRANCH;
        e.target = target;
        e.branchIfTrue = Opcode(run[3].word) == OP_BT;
        if (secondIsLocal)
            UseLocals(e, run, code, {0, 1});
        else
            UseLocals(e, run, code, {0});
    } else {
        return false;
    }
    e.op = op;
    std::memcpy(&e.constant, &constant, 8);
    e.span = 4;
    // No locals struct has this serial: the first run finds the slots.
    e.fusedSerial = ~uint64_t(0);
    return true;
}

}  // namespace

// push.s K; conv.s.v: the pushed string becomes a value at once.
bool IsStringValuePush(const VMPrepared* run) {
    return run[0].text != nullptr && Opcode(run[1].word) == OP_CONV && Mode(run[1].word) == 0 &&
           FirstType(run[1].word) == TYPE_STRING && SecondType(run[1].word) == TYPE_VARIABLE;
}

// push.v of two arguments, an operator on them and ret.v: a function that returns what it makes of
// its arguments. The run keeps the two argument numbers and the operation.
bool ChooseArgumentsReturn(VMPrepared* run, const uint8_t* code) {
    VMPrepared& e = run[0];
    const int32_t a = ArgumentPushOf(run[0], code);
    const int32_t b = ArgumentPushOf(run[1], code);
    uint8_t op = 0;
    if (a < 0 || b < 0 || !ArithmeticOf(run[2], TYPE_VARIABLE, &op) || Opcode(run[3].word) != OP_RET ||
        FirstType(run[3].word) != TYPE_VARIABLE)
        return false;
    e.fast = FAST_ARGUMENTS_RETURN;
    e.op = op;
    e.ids[0] = a;
    e.ids[1] = b;
    e.span = 4;
    return true;
}

namespace {

// set.v.v kind; bt/bf, and push K; set.K.v kind; bt/bf: a comparison of the value on top (with the
// one below it, or with the constant) that decides a branch. The run keeps the kind, the branch's
// landing and sense, and the constant as a real.
bool ChooseComparisonBranch(VMPrepared* run, int32_t left, const uint8_t* code, const int32_t* indexMap,
                            const VMPrepared& closing, int32_t count) {
    VMPrepared& e = run[0];
    uint8_t kind = 0;
    double constant = 0;
    int32_t at = 0;
    const uint32_t constantType = RunConstantOf(run[0], code, &constant);
    if (constantType != TYPE_NONE) {
        if (left < 3 || !ComparisonOf(run[1], constantType, &kind)) return false;
        at = 2;
    } else if (!ComparisonOf(run[0], TYPE_VARIABLE, &kind) || left < 2) {
        return false;
    } else {
        at = 1;
    }
    if (!IsConditionalBranch(run[at])) return false;
    const int32_t target = TargetOf(run[at], indexMap, closing, count);
    if (target < 0) return false;
    e.fast = at == 2 ? FAST_VALUE_CONST_COMPARE_BRANCH : FAST_VALUES_COMPARE_BRANCH;
    e.op = kind;
    e.target = target;
    e.branchIfTrue = Opcode(run[at].word) == OP_BT;
    std::memcpy(&e.constant, &constant, 8);
    e.span = uint8_t(at + 1);
    return true;
}

bool IsValueReturn(const VMPrepared& e) { return Opcode(e.word) == OP_RET && FirstType(e.word) == TYPE_VARIABLE; }

// The runs over arguments that start at run (left instructions from there on), the longest first.
bool ChooseArgumentRun(VMPrepared* run, int32_t left, const uint8_t* code, const int32_t* indexMap,
                       const VMPrepared& closing, int32_t count) {
    VMPrepared& e = run[0];
    const int32_t a = ArgumentPushOf(run[0], code);
    if (a < 0 || left < 2) return false;
    e.ids[0] = a;
    if (IsValueReturn(run[1])) {
        e.fast = FAST_ARGUMENT_RETURN;
        e.span = 2;
        return true;
    }
    if (left < 3) return false;
    const int32_t b = ArgumentPushOf(run[1], code);
    double constant = 0;
    const uint32_t topType = b >= 0 ? TYPE_VARIABLE : RunConstantOf(run[1], code, &constant);
    if (topType == TYPE_NONE) return false;
    e.ids[1] = b;
    std::memcpy(&e.constant, &constant, 8);
    uint8_t op = 0;
    if (left >= 4 && ComparisonOf(run[2], topType, &op) && IsConditionalBranch(run[3])) {
        const int32_t target = TargetOf(run[3], indexMap, closing, count);
        if (target < 0) return false;
        e.fast = b >= 0 ? FAST_ARGUMENTS_BRANCH : FAST_ARGUMENT_CONST_BRANCH;
        e.op = op;
        e.target = target;
        e.branchIfTrue = Opcode(run[3].word) == OP_BT;
        e.span = 4;
        return true;
    }
    if (!ArithmeticOf(run[2], topType, &op)) return false;
    e.op = op;
    if (left >= 4 && IsWholeLocalStore(run[3], code)) {
        e.fast = b >= 0 ? FAST_ARGUMENTS_ARITH_STORE : FAST_ARGUMENT_CONST_ARITH_STORE;
        e.span = 4;
        return true;
    }
    e.fast = b >= 0 ? FAST_ARGUMENTS_ARITH : FAST_ARGUMENT_CONST_ARITH;
    e.span = 3;
    return true;
}

// The runs that end a computation, starting at run.
bool ChooseClosingRun(VMPrepared* run, int32_t left, const uint8_t* code) {
    VMPrepared& e = run[0];
    if (left < 2) return false;
    uint8_t op = 0;
    if (IsPushLocal(run[0]) && IsValueReturn(run[1])) {
        e.fast = FAST_LOCAL_RETURN;
        e.span = 2;
        return true;
    }
    if (left >= 3 && IsPushLocal(run[0]) && IsPushLocal(run[1]) && ArithmeticOf(run[2], TYPE_VARIABLE, &op)) {
        e.fast = FAST_LOCALS_ARITH;
        e.op = op;
        UseLocals(e, run, code, {0, 1});
        e.fusedSerial = ~uint64_t(0);
        e.span = 3;
        return true;
    }
    if (!ArithmeticOf(run[0], TYPE_VARIABLE, &op)) return false;
    if (IsValueReturn(run[1])) {
        e.fast = FAST_VALUES_ARITH_RETURN;
    } else if (IsWholeLocalStore(run[1], code)) {
        e.fast = FAST_VALUES_ARITH_STORE;
    } else {
        return false;
    }
    e.op = op;
    e.span = 2;
    return true;
}

}  // namespace

void VM_PrepareFastForms(VMPrepared* entries, int32_t count, const uint8_t* code, const int32_t* indexMap) {
    const VMPrepared& closing = entries[count];
    for (int32_t i = 0; i < count; ++i) ChooseSingle(entries[i], code, indexMap, closing, count);
    for (int32_t i = 0; i + 2 <= count; ++i) {
        if (VMPrepared saved = entries[i]; ChooseComparisonBranch(&entries[i], count - i, code, indexMap, closing, count)) {
            continue;
        } else {
            entries[i] = saved;
        }
        if (IsStringValuePush(&entries[i])) {
            entries[i].fast = FAST_PUSH_STRING_VALUE;
            entries[i].span = 2;
        } else if (double constant = 0; RunConstantOf(entries[i], code, &constant) != TYPE_NONE &&
                                         ArithmeticOf(entries[i + 1], RunConstantOf(entries[i], code, &constant),
                                                      &entries[i].op)) {
            // A real value on top meets a constant: the constant as a real (push.i's int32 is exact).
            entries[i].fast = FAST_VALUE_CONST_ARITH;
            std::memcpy(&entries[i].constant, &constant, 8);
            entries[i].span = 2;
        } else if (IsPushLocal(entries[i]) && IsPushLocal(entries[i + 1])) {
            entries[i].fast = FAST_PUSH_LOCALS;
            entries[i].fusedLocal[0] = entries[i].local;
            entries[i].fusedLocal[1] = entries[i + 1].local;
            entries[i].span = 2;
        }
    }
    for (int32_t i = 0; i + 2 <= count; ++i) {
        const VMPrepared saved = entries[i];
        if (ChooseArgumentRun(&entries[i], count - i, code, indexMap, closing, count)) continue;
        entries[i] = saved;
        if (!ChooseClosingRun(&entries[i], count - i, code)) entries[i] = saved;
    }
    for (int32_t i = 0; i + 4 <= count; ++i) {
        VMPrepared saved = entries[i];
        if (!ChooseArgumentsReturn(&entries[i], code)) entries[i] = saved;
    }
    for (int32_t i = 0; i + 4 <= count; ++i) {
        VMPrepared saved = entries[i];
        entries[i].fast = FAST_NONE;
        if (!ChooseRun(&entries[i], code, indexMap, closing, count)) entries[i] = saved;
    }
    for (int32_t i = 0; i < count; ++i) {
        VMPrepared& e = entries[i];
        if (e.fast != FAST_BRANCH) continue;
        const uint8_t landing = entries[e.target].fast;
        if (landing == FAST_LOCAL_CONST_BRANCH) e.fast = FAST_BRANCH_TO_CONST_TEST;
        if (landing == FAST_LOCAL_LOCAL_BRANCH) e.fast = FAST_BRANCH_TO_LOCAL_TEST;
    }
    // The closing entry too: reaching it is the general way's end of the code.
    const void* const* threaded = VM_FormLabels(false);
    const void* const* checking = VM_FormLabels(true);
    for (int32_t i = 0; i <= count; ++i) {
        entries[i].forms[0] = threaded[entries[i].fast];
        entries[i].forms[1] = checking[entries[i].fast];
    }
}
