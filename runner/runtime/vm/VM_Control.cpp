// Branches, returns and exits.
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/vm/VM_Internal.h"

// Every 4,096 branches a long loop lets the window answer.
void VM_CountBranch() {
    VMGlobals& g = VM_Globals();
    if ((++g.branches & VM_PUMP_EVERY_BRANCHES_MASK) == 0) Runtime_Hooks().pump();
}

namespace {

void Branch(uint32_t word, VMExecContext* c) { VM_Jump(c, c->instruction + vmfmt::BranchOffset(word)); }

// The returned value as a whole value, whatever its slot type: typed slots become what a pop into
// a variable would make of them.
RValue PopReturned(uint32_t word, uint8_t*& sp, VMExecContext* c) {
    const uint32_t type = vmfmt::FirstType(word);
    switch (type) {
        case vmfmt::TYPE_VARIABLE: return VM_PopValue(c, sp);
        case vmfmt::TYPE_DOUBLE: return RValue_MakeReal(VM_PopRaw<double>(c, sp));
        case vmfmt::TYPE_FLOAT: return RValue_MakeReal(VM_PopRaw<float>(c, sp));
        case vmfmt::TYPE_INT32: return RValue_MakeReal(VM_PopRaw<int32_t>(c, sp));
        case vmfmt::TYPE_INT64: return RValue_MakeInt64(VM_PopRaw<int64_t>(c, sp));
        case vmfmt::TYPE_BOOL: return RValue_MakeBool(VM_PopRaw<int32_t>(c, sp) != 0);
        case vmfmt::TYPE_STRING:
        case vmfmt::TYPE_DEBUG_STRING: {
            RValue v;
            v.v64 = 0;
            v.pRefString = VM_PopString(c, sp);
            v.flags = 0;
            v.kind = VALUE_STRING;
            return v;
        }
        default: return RValue_MakeUndefined();
    }
}

}  // namespace

uint8_t* DoBranch(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* c) {
    VM_CountBranch();
    Branch(word, c);
    return sp;
}

uint8_t* DoBranchTrue(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* c) {
    VM_CountBranch();
    if (VM_PopRaw<int32_t>(c, sp) != 0) Branch(word, c);
    return sp;
}

uint8_t* DoBranchFalse(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* c) {
    VM_CountBranch();
    if (VM_PopRaw<int32_t>(c, sp) == 0) Branch(word, c);
    return sp;
}

uint8_t* DoRet(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* c) {
    ++VM_Globals().returns;
    RValue returned = PopReturned(word, sp, c);
    HeldValue held(returned);
    if (c->depth <= 0) {
        // The run ends with the value on top, where the loop takes its result.
        VM_ReleaseRange(c, sp, c->frame);
        sp = c->frame;
        VM_PushValue(c, sp, held.Take());
        VM_Jump(c, c->codeSize);
        return sp;
    }
    sp = VM_PopFrame(sp, c);
    VM_PushValue(c, sp, held.Take());
    return sp;
}

uint8_t* DoExit(uint32_t, uint8_t* sp, const uint8_t*, VMExecContext* c) {
    if (c->depth <= 0) {
        VM_Jump(c, c->codeSize);
        return sp;
    }
    sp = VM_PopFrame(sp, c);
    VM_PushValue(c, sp, RValue_MakeUndefined());
    return sp;
}
