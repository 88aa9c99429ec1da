// Choosing the register form of each instruction when a code block is prepared (VM_Fast.h): first
// each instruction's own form, then at each instruction the longest run that starts there.
#include <cstring>

#include "runner/runtime/vm/VM_Fast.h"
#include "runner/runtime/vm/VM_Internal.h"

namespace {

using namespace vmfmt;

const uint8_t* OperandOf(const uint8_t* code, const VMPrepared& e) { return code + e.offset + 4; }

// The flags of a whole variable reference, not in write mode and with its kind in the word.
bool IsWholeReference(uint32_t operand) {
    constexpr uint32_t MASK = VARREF_WHOLE | VARREF_KIND_IN_WORD | VARREF_WRITE_MODE | VARREF_KIND_PLUS_100000;
    return (operand & MASK) == (VARREF_WHOLE | VARREF_KIND_IN_WORD);
}

bool IsPushLocal(const VMPrepared& e) { return Opcode(e.word) == OP_PUSHL && WordOperandSize(e.word) == 4; }

// pop.v.v into a local, whole: the store DoPopLocalFast takes.
bool IsWholeLocalStore(const VMPrepared& e, const uint8_t* code) {
    return e.handler == DoPopLocalFast && IsWholeReference(VM_Load<uint32_t>(OperandOf(code, e)));
}

// pop.v.i or pop.v.d into a local, whole: a raw number stored as a real.
bool IsWholeLocalRawStore(const VMPrepared& e, const uint8_t* code) {
    return Opcode(e.word) == OP_POP && FirstType(e.word) == TYPE_VARIABLE && Short(e.word) == KIND_LOCAL &&
           (SecondType(e.word) == TYPE_INT32 || SecondType(e.word) == TYPE_DOUBLE) && e.local >= 0 &&
           IsWholeReference(VM_Load<uint32_t>(OperandOf(code, e)));
}

// push.v of a member of self (kind -1) or of the value on the stack (kind -9), whole: the variable
// id, or -1.
int32_t MemberPushOf(const VMPrepared& e, const uint8_t* code, int32_t kind) {
    if (Opcode(e.word) != OP_PUSH || FirstType(e.word) != TYPE_VARIABLE || Short(e.word) != kind) return -1;
    const uint32_t operand = VM_Load<uint32_t>(OperandOf(code, e));
    return IsWholeReference(operand) ? int32_t(operand & VARREF_ID_MASK) : -1;
}

// push.v -13.#n: the whole value of the running function's argument n; -1 for anything else.
int32_t ArgumentPushOf(const VMPrepared& e, const uint8_t* code) {
    const int32_t id = MemberPushOf(e, code, KIND_ARGUMENT_SLOT);
    return id >= 0 && (id >> 8) == 0 ? id : -1;
}

// push.v local, whole: the read DoPushLocalValueFast takes.
bool IsLocalValuePush(const VMPrepared& e, const uint8_t* code) {
    return e.handler == DoPushLocalValueFast && IsWholeReference(VM_Load<uint32_t>(OperandOf(code, e)));
}

// The frame slot of local slot k, and of argument n, in a block of localCount local slots.
int32_t LocalOffset(int32_t k) { return int32_t(sizeof(VMCallFrame)) + ARGUMENT_SLOT * k; }
int32_t ArgumentOffset(int32_t n, int32_t localCount) { return LocalOffset(localCount + n); }

// A push of a frame slot (R): a local that has a slot, or an argument. Its offset, and the
// arguments it needs.
struct Register {
    int32_t offset;
    int32_t needArgs;
};
bool RegisterOf(const VMPrepared& e, const uint8_t* code, int32_t localCount, Register* r) {
    if ((IsPushLocal(e) || IsLocalValuePush(e, code)) && e.local >= 0) {
        *r = {LocalOffset(e.local), 0};
        return true;
    }
    if (const int32_t n = ArgumentPushOf(e, code); n >= 0) {
        *r = {ArgumentOffset(n, localCount), n + 1};
        return true;
    }
    return false;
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

// A constant (K) an operator takes as a real: push.d under a .d operand, push.i or push.i.e under
// an .i one. Answers the operator's first type, or TYPE_NONE.
uint32_t ConstantOf(const VMPrepared& e, const uint8_t* code, double* value) {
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

// conv of the constant's type to a value, with no mode: what makes K a real value.
bool IsConstantToValue(const VMPrepared& e, uint32_t constantType) {
    return Opcode(e.word) == OP_CONV && Mode(e.word) == 0 && FirstType(e.word) == constantType &&
           SecondType(e.word) == TYPE_VARIABLE;
}

// add, sub, mul, div or mod on the typed path with a value below and the given type on top.
bool ArithmeticOf(const VMPrepared& e, uint32_t topType, uint8_t* op) {
    if (Mode(e.word) != 0 || SecondType(e.word) != TYPE_VARIABLE || FirstType(e.word) != topType) return false;
    switch (Opcode(e.word)) {
        case OP_ADD: *op = FAST_OP_ADD; return true;
        case OP_SUB: *op = FAST_OP_SUB; return true;
        case OP_MUL: *op = FAST_OP_MUL; return true;
        case OP_DIV: *op = FAST_OP_DIV; return true;
        case OP_MOD: *op = FAST_OP_MOD; return true;
        default: return false;
    }
}

// set with a typed kind (1 to 6), a value below and the given type on top; the kind from 0.
bool ComparisonOf(const VMPrepared& e, uint32_t topType, uint8_t* kind) {
    if (Opcode(e.word) != OP_SET || SecondType(e.word) != TYPE_VARIABLE || FirstType(e.word) != topType) return false;
    const uint32_t k = Mode(e.word);
    if (k < CMP_LT || k > CMP_GT) return false;
    *kind = uint8_t(k - CMP_LT);
    return true;
}

bool IsConditionalBranch(const VMPrepared& e) { return Opcode(e.word) == OP_BT || Opcode(e.word) == OP_BF; }
bool IsValueReturn(const VMPrepared& e) { return Opcode(e.word) == OP_RET && FirstType(e.word) == TYPE_VARIABLE; }

// The branch's landing instruction (the closing entry for the end of the code); -1 if none.
int32_t TargetOf(const VMPrepared& e, const int32_t* indexMap, const VMPrepared& closing, int32_t count) {
    const int64_t target = int64_t(e.offset) + BranchOffset(e.word);
    if (target == closing.offset) return count;
    if (target < 0 || target > closing.offset || (target & 3) != 0) return -1;
    return indexMap[target >> 2];
}

// What preparing a block knows while it chooses.
struct Block {
    VMPrepared* entries;
    int32_t count;
    const uint8_t* code;
    const int32_t* indexMap;
    int32_t localCount;
    bool Landing(const VMPrepared& branch, VMPrepared* e) const {
        const int32_t target = TargetOf(branch, indexMap, entries[count], count);
        if (target < 0) return false;
        e->target = target;
        e->jump = &entries[target];
        return true;
    }
};

// dup.v 0 (no swap, one slot of the value type), and call.v.
bool IsValueDup(const VMPrepared& e) { return e.word == (uint32_t(OP_DUP) << 24 | uint32_t(TYPE_VARIABLE) << 16); }
bool IsMethodCall(const VMPrepared& e) {
    return Opcode(e.word) == OP_CALLV && FirstType(e.word) == TYPE_VARIABLE && Short(e.word) >= 0;
}

void ChooseSingle(VMPrepared& e, const Block& b) {
    const uint8_t* code = b.code;
    uint64_t bits = 0;
    Register r{};
    e.single = FAST_GENERAL;
    if (RegisterOf(e, code, b.localCount, &r)) {
        // push.l of a local (which PUSH_LOCAL also finds in a struct); push.v of an argument, or of a
        // local, which keeps its handler's rules for anything but a frame slot's value.
        e.single = IsPushLocal(e) ? FAST_PUSH_LOCAL : FAST_MOVE_T;
        e.ra = r.offset;
        e.needArgs = r.needArgs;
    } else if (IsWholeLocalStore(e, code) && e.local >= 0) {
        e.single = FAST_STORE_LOCAL;
        e.rc = LocalOffset(e.local);
    } else if (const int32_t bytes = RawPushOf(e, code, &bits); bytes != 0) {
        e.single = bytes == 8 ? FAST_PUSH_RAW8 : FAST_PUSH_RAW4;
        e.constant = bits;
    } else if (Opcode(e.word) == OP_B || IsConditionalBranch(e)) {
        if (!b.Landing(e, &e)) return;
        e.single = Opcode(e.word) == OP_B ? FAST_BRANCH : FAST_BRANCH_IF;
        e.branchIfTrue = Opcode(e.word) == OP_BT;
    } else if (uint8_t op = 0; ArithmeticOf(e, TYPE_VARIABLE, &op)) {
        e.single = uint8_t(FAST_ARITH_TT_T_ADD + op);
    } else if (ArithmeticOf(e, TYPE_DOUBLE, &e.op) || ArithmeticOf(e, TYPE_INT32, &e.op)) {
        e.single = FirstType(e.word) == TYPE_DOUBLE ? FAST_VALUE_DOUBLE_ARITH : FAST_VALUE_INT_ARITH;
    } else if (Opcode(e.word) == OP_NEG && Mode(e.word) == 0 && FirstType(e.word) == TYPE_VARIABLE) {
        e.single = FAST_NEG_VALUE;
    } else if (Opcode(e.word) == OP_CONV && Mode(e.word) == 0 && FirstType(e.word) == TYPE_VARIABLE &&
               SecondType(e.word) == TYPE_INT32) {
        e.single = FAST_CONV_VALUE_TO_INT;
    } else if (e.handler == DoCallScriptFast) {
        e.single = FAST_CALL_SCRIPT;
    } else if (e.handler == DoCallBuiltinFast && e.callee != nullptr) {
        e.single = FAST_CALL_BUILTIN;
    } else if (e.handler == DoPopGlobalElementFast) {
        e.single = FAST_STORE_GLOBAL_ELEMENT;
    } else if (IsWholeLocalRawStore(e, code)) {
        e.single = FAST_STORE_LOCAL_RAW;
        e.rc = LocalOffset(e.local);
    } else if (const int32_t id = MemberPushOf(e, code, KIND_SELF); id >= 0) {
        e.single = FAST_PUSH_SELF_MEMBER;
        e.constant = uint64_t(id);
    } else if (const int32_t member = MemberPushOf(e, code, KIND_STACK_TARGET); member >= 0) {
        e.single = FAST_PUSH_STACK_MEMBER;
        e.constant = uint64_t(member);
    } else if (IsValueDup(e)) {
        // dup.v 0: no swap, one slot of the value type.
        e.single = FAST_DUP_VALUE;
    } else if (IsMethodCall(e)) {
        e.single = FAST_CALL_METHOD;
    } else if (IsValueReturn(e)) {
        e.single = FAST_RETURN_VALUE;
    } else if (e.text != nullptr && &e < &b.entries[b.count - 1] && Opcode((&e)[1].word) == OP_CONV &&
               Mode((&e)[1].word) == 0 && FirstType((&e)[1].word) == TYPE_STRING &&
               SecondType((&e)[1].word) == TYPE_VARIABLE) {
        // push.s K; conv.s.v: the pushed string becomes a value at once (a run of two that its
        // first instruction's own form is, as no other form starts with push.s).
        e.single = FAST_PUSH_STRING_VALUE;
        e.span = 2;
        return;
    }
    e.span = 1;
}

// The operands a run's form reads: R (a frame slot) or K (a constant), with the type an operator
// above it names for it.
struct Source {
    bool isRegister;
    Register r;
    double k;
    uint32_t type;  // TYPE_VARIABLE for R, the constant's operator type for K
};
bool SourceOf(const VMPrepared& e, const Block& b, Source* s) {
    if (RegisterOf(e, b.code, b.localCount, &s->r)) {
        s->isRegister = true;
        s->type = TYPE_VARIABLE;
        return true;
    }
    s->isRegister = false;
    s->type = ConstantOf(e, b.code, &s->k);
    return s->type != TYPE_NONE;
}

// What follows an operator in a run: a store into a local's slot, a return, or nothing.
enum class After { Store, Return, Push };
After AfterOf(const VMPrepared* next, int32_t left, const Block& b) {
    if (left >= 1 && IsWholeLocalStore(*next, b.code) && next->local >= 0) return After::Store;
    if (left >= 1 && IsValueReturn(*next)) return After::Return;
    return After::Push;
}

// The form of a shape for the operation: ARITH_<shape>_ADD + op.
uint8_t Arith(VMFastForm add, uint8_t op) { return uint8_t(add + op); }

// push R; dup.v 0; push.v stack.name; call.v: a call of the method a member of R holds, with R for
// self (`o.m(...)`).
bool IsMemberCall(const VMPrepared* run, int32_t left, const Block& b) {
    Register r{};
    return left >= 4 && RegisterOf(run[0], b.code, b.localCount, &r) && IsValueDup(run[1]) &&
           MemberPushOf(run[2], b.code, KIND_STACK_TARGET) >= 0 && IsMethodCall(run[3]);
}

// push R; push R / push K; op; call.i of a script: a call whose last argument is computed (`f(n - 1)`).
bool IsComputedArgumentCall(const VMPrepared* run, int32_t left, const Block& b) {
    Source first{}, second{};
    uint8_t op = 0;
    return left >= 4 && SourceOf(run[0], b, &first) && first.isRegister && SourceOf(run[1], b, &second) &&
           ArithmeticOf(run[2], second.type, &op) && run[3].handler == DoCallScriptFast && Short(run[3].word) >= 1;
}

// The runs that start at run (left instructions from there on), the longest first; true when one
// did.
bool ChooseRun(VMPrepared* run, int32_t left, const Block& b) {
    VMPrepared& e = run[0];
    if (IsMemberCall(run, left, b)) {
        Register r{};
        RegisterOf(run[0], b.code, b.localCount, &r);
        e.fast = FAST_CALL_MEMBER;
        e.ra = r.offset;
        e.needArgs = r.needArgs;
        e.jump = &run[3];
        e.span = 4;
        return true;
    }
    // push R, one to three of them, that end a script call's arguments: the call names them.
    Register pushed[3]{};
    int32_t pushes = 0;
    while (pushes < 3 && pushes < left && RegisterOf(run[pushes], b.code, b.localCount, &pushed[pushes])) ++pushes;
    for (int32_t n = pushes; n >= 1; --n) {
        const VMPrepared& call = run[n];
        if (n >= left || call.handler != DoCallScriptFast || Short(call.word) < n) continue;
        e.fast = uint8_t(FAST_CALL_R1 + n - 1);
        e.jump = &run[n];
        e.ra = pushed[0].offset;
        e.rb = pushed[n > 1 ? 1 : 0].offset;
        e.rc = pushed[n > 2 ? 2 : 0].offset;
        e.needArgs = 0;
        for (int32_t k = 0; k < n; ++k)
            if (pushed[k].needArgs > e.needArgs) e.needArgs = pushed[k].needArgs;
        e.span = uint8_t(n + 1);
        return true;
    }
    uint8_t op = 0;
    Source first{}, second{};
    const bool hasFirst = SourceOf(run[0], b, &first);
    // push R / push K; push R / push K; op or set ...
    if (hasFirst && first.isRegister && left >= 3 && SourceOf(run[1], b, &second)) {
        const int32_t needArgs = first.r.needArgs > second.r.needArgs ? first.r.needArgs : second.r.needArgs;
        const bool rr = second.isRegister;
        if (ArithmeticOf(run[2], second.type, &op)) {
            e.ra = first.r.offset;
            e.needArgs = rr ? needArgs : first.r.needArgs;
            if (rr) e.rb = second.r.offset; else e.k = second.k;
            switch (AfterOf(&run[3], left - 3, b)) {
                case After::Store:
                    e.fast = Arith(rr ? FAST_ARITH_RR_R_ADD : FAST_ARITH_RK_R_ADD, op);
                    e.rc = LocalOffset(run[3].local);
                    e.span = 4;
                    return true;
                case After::Return:
                    e.fast = Arith(rr ? FAST_ARITH_RR_X_ADD : FAST_ARITH_RK_X_ADD, op);
                    e.span = 4;
                    return true;
                case After::Push:
                    if (IsComputedArgumentCall(run, left, b)) {
                        e.fast = Arith(rr ? FAST_ARITH_CALL_RR_ADD : FAST_ARITH_CALL_RK_ADD, op);
                        e.jump = &run[3];
                        e.span = 4;
                        return true;
                    }
                    if (left >= 4 && run[3].single == FAST_CONV_VALUE_TO_INT) {
                        e.fast = Arith(rr ? FAST_ARITH_RR_I_ADD : FAST_ARITH_RK_I_ADD, op);
                        e.span = 4;
                        return true;
                    }
                    e.fast = Arith(rr ? FAST_ARITH_RR_T_ADD : FAST_ARITH_RK_T_ADD, op);
                    e.span = 3;
                    return true;
            }
        }
        uint8_t kind = 0;
        if (left >= 4 && ComparisonOf(run[2], second.type, &kind) && IsConditionalBranch(run[3]) &&
            b.Landing(run[3], &e)) {
            e.ra = first.r.offset;
            e.needArgs = rr ? needArgs : first.r.needArgs;
            if (rr) e.rb = second.r.offset; else e.k = second.k;
            e.fast = uint8_t((rr ? FAST_TEST_RR_LT : FAST_TEST_RK_LT) + kind);
            e.branchIfTrue = Opcode(run[3].word) == OP_BT;
            e.span = 4;
            return true;
        }
    }
    // push R / push K; op or set, over the value on top.
    if (hasFirst && left >= 2) {
        const bool r = first.isRegister;
        if (ArithmeticOf(run[1], first.type, &op)) {
            if (r) {
                e.rb = first.r.offset;
                e.needArgs = first.r.needArgs;
            } else {
                e.k = first.k;
            }
            switch (AfterOf(&run[2], left - 2, b)) {
                case After::Store:
                    // T op K into a local is rare enough to leave to two forms.
                    if (!r) break;
                    e.fast = Arith(FAST_ARITH_TR_R_ADD, op);
                    e.rc = LocalOffset(run[2].local);
                    e.span = 3;
                    return true;
                case After::Return:
                    e.fast = Arith(r ? FAST_ARITH_TR_X_ADD : FAST_ARITH_TK_X_ADD, op);
                    e.span = 3;
                    return true;
                case After::Push: break;
            }
            e.fast = Arith(r ? FAST_ARITH_TR_T_ADD : FAST_ARITH_TK_T_ADD, op);
            e.span = 2;
            return true;
        }
        uint8_t kind = 0;
        if (left >= 3 && ComparisonOf(run[1], first.type, &kind) && IsConditionalBranch(run[2]) &&
            b.Landing(run[2], &e)) {
            if (r) {
                e.rb = first.r.offset;
                e.needArgs = first.r.needArgs;
            } else {
                e.k = first.k;
            }
            e.fast = uint8_t((r ? FAST_TEST_TR_LT : FAST_TEST_TK_LT) + kind);
            e.branchIfTrue = Opcode(run[2].word) == OP_BT;
            e.span = 3;
            return true;
        }
    }
    if (hasFirst && first.isRegister && left >= 2) {
        Register next{};
        if (IsWholeLocalStore(run[1], b.code) && run[1].local >= 0) {
            e.fast = FAST_MOVE_R;
            e.rc = LocalOffset(run[1].local);
        } else if (IsValueReturn(run[1])) {
            e.fast = FAST_RET_R;
        } else if (run[1].single == FAST_NEG_VALUE) {
            e.fast = FAST_NEG_R_T;
        } else if (RegisterOf(run[1], b.code, b.localCount, &next) && !IsMemberCall(run + 1, left - 1, b) &&
                   !IsComputedArgumentCall(run + 1, left - 1, b)) {
            // (Not over the push a member call or a computed argument's call starts with: that run
            // is the longer.)
            e.fast = FAST_MOVE2_T;
            e.rb = next.offset;
        } else {
            return false;
        }
        e.ra = first.r.offset;
        e.needArgs = first.r.needArgs > next.needArgs ? first.r.needArgs : next.needArgs;
        e.span = 2;
        return true;
    }
    // push K; conv.K.v [; pop.v.v local], and push K; pop.v.i / pop.v.d local.
    if (hasFirst && !first.isRegister && left >= 2) {
        e.k = first.k;
        if (IsConstantToValue(run[1], first.type)) {
            if (left >= 3 && IsWholeLocalStore(run[2], b.code) && run[2].local >= 0) {
                e.fast = FAST_LOADK_R;
                e.rc = LocalOffset(run[2].local);
                e.span = 3;
                return true;
            }
            e.fast = FAST_PUSHK_T;
            e.span = 2;
            return true;
        }
        // The raw store takes the pushed slot's own type: an int32 as pop.v.i, a double as pop.v.d.
        const uint32_t pushed = Opcode(run[0].word) == OP_PUSHI ? TYPE_INT32 : FirstType(run[0].word);
        if (IsWholeLocalRawStore(run[1], b.code) && SecondType(run[1].word) == pushed) {
            e.fast = FAST_LOADK_R;
            e.rc = LocalOffset(run[1].local);
            e.span = 2;
            return true;
        }
    }
    // op.v.v; pop / ret.v, and set.v.v; bt/bf.
    if (ArithmeticOf(run[0], TYPE_VARIABLE, &op) && left >= 2) {
        switch (AfterOf(&run[1], left - 1, b)) {
            case After::Store:
                e.fast = Arith(FAST_ARITH_TT_R_ADD, op);
                e.rc = LocalOffset(run[1].local);
                e.span = 2;
                return true;
            case After::Return:
                e.fast = Arith(FAST_ARITH_TT_X_ADD, op);
                e.span = 2;
                return true;
            case After::Push: break;
        }
    }
    if (uint8_t kind = 0; left >= 2 && ComparisonOf(run[0], TYPE_VARIABLE, &kind) && IsConditionalBranch(run[1]) &&
                          b.Landing(run[1], &e)) {
        e.fast = uint8_t(FAST_TEST_TT_LT + kind);
        e.branchIfTrue = Opcode(run[1].word) == OP_BT;
        e.span = 2;
        return true;
    }
    return false;
}

}  // namespace

void VM_PrepareFastForms(VMPrepared* entries, int32_t count, const uint8_t* code, const int32_t* indexMap,
                         int32_t localCount) {
    const Block block{entries, count, code, indexMap, localCount};
    for (int32_t i = 0; i < count; ++i) ChooseSingle(entries[i], block);
    for (int32_t i = 0; i < count; ++i) {
        VMPrepared& e = entries[i];
        e.fast = e.single;
        const VMPrepared saved = e;
        // A run's form writes its own operands; where none fits the entry is as its single form left it.
        if (e.single != FAST_PUSH_STRING_VALUE && !ChooseRun(&entries[i], count - i, block)) e = saved;
        // A literal's pairs are pushed last first, so its first name's push comes just before its call.
        if (e.single == FAST_PUSH_STRING_VALUE && i + 2 < count && entries[i + 2].single == FAST_CALL_BUILTIN &&
            entries[i + 2].literal != nullptr) {
            e.fast = FAST_MAKE_LITERAL;
            e.span = 3;
        }
    }
    // The forms over arguments alone, which a call site may take for its callee.
    const int32_t arguments = ArgumentOffset(0, localCount);
    for (int32_t i = 0; i < count; ++i) {
        VMPrepared& e = entries[i];
        const auto in = [&e](int32_t first, int32_t n) { return e.fast >= first && e.fast < first + n; };
        const bool a = e.ra >= arguments, b = e.rb >= arguments;
        if (e.fast == FAST_RET_R && a)
            e.argumentStep = ARGUMENT_STEP_RETURN;
        else if ((in(FAST_ARITH_RR_X_ADD, FAST_OP_COUNT) && a && b) || (in(FAST_ARITH_RK_X_ADD, FAST_OP_COUNT) && a))
            e.argumentStep = ARGUMENT_STEP_RETURN;
        else if ((in(FAST_TEST_RR_LT, FAST_TEST_KIND_COUNT) && a && b) || (in(FAST_TEST_RK_LT, FAST_TEST_KIND_COUNT) && a)) {
            e.argumentStep = ARGUMENT_STEP_TEST;
            // Each kind's answer (from 0) for a difference below, within and above the epsilon, one
            // bit each.
            static constexpr uint8_t ANSWERS[FAST_TEST_KIND_COUNT] = {0b001, 0b011, 0b010, 0b101, 0b110, 0b100};
            const bool constant = in(FAST_TEST_RK_LT, FAST_TEST_KIND_COUNT);
            const uint8_t answers = ANSWERS[e.fast - (constant ? FAST_TEST_RK_LT : FAST_TEST_RR_LT)];
            e.testTaken = uint8_t((e.branchIfTrue ? answers : ~answers & 0b111) | (constant ? TEST_TAKEN_CONSTANT : 0));
        }
    }
    // The closing entry too: reaching it is the general way's end of the code.
    entries[count].fast = entries[count].single = FAST_GENERAL;
    entries[count].span = 1;
    const void* const* threaded = VM_FormLabels(false);
    const void* const* checking = VM_FormLabels(true);
    for (int32_t i = 0; i <= count; ++i) {
        entries[i].forms[0] = threaded[entries[i].fast];
        entries[i].forms[1] = checking[entries[i].fast];
        entries[i].singles[0] = threaded[entries[i].single];
        entries[i].singles[1] = checking[entries[i].single];
    }
}
