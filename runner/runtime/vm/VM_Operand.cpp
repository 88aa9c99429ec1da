// Popping typed operands for the operators, with the slot checks of VM_Internal.h.
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/vm/VM_Internal.h"

// Pops one operand as the type code in the low four bits directs, and releases what it holds once
// the operator is done. Debug strings are relabelled as plain strings, so release needs a single
// string case; an unlisted type pops nothing.
VMOperand VM_PopOperand(VMExecContext* c, uint8_t*& sp, uint32_t type) {
    VMOperand o;
    o.type = type & 15;
    o.l = 0;
    o.v = RValue_MakeUndefined();
    switch (o.type) {
        case vmfmt::TYPE_DOUBLE: o.d = VM_PopRaw<double>(c, sp); break;
        case vmfmt::TYPE_FLOAT: o.f = VM_PopRaw<float>(c, sp); break;
        case vmfmt::TYPE_INT32:
        case vmfmt::TYPE_BOOL:
        case vmfmt::TYPE_SHORT: o.i = VM_PopRaw<int32_t>(c, sp); break;
        case vmfmt::TYPE_INT64: o.l = VM_PopRaw<int64_t>(c, sp); break;
        case vmfmt::TYPE_VARIABLE: o.v = VM_PopValue(c, sp); break;
        case vmfmt::TYPE_STRING:
        case vmfmt::TYPE_DEBUG_STRING:
            o.type = vmfmt::TYPE_STRING;
            o.s = VM_PopString(c, sp);
            break;
        default: break;
    }
    return o;
}

// Emptying the operand after its release makes a second call harmless; plain numbers need no
// release.
void VM_ReleaseOperand(VMOperand& o) {
    if (o.type == vmfmt::TYPE_STRING && o.s != nullptr) {
        RefString_Release(o.s);
        o.s = nullptr;
    } else if (o.type == vmfmt::TYPE_VARIABLE) {
        RValue_Free(&o.v);
        o.v = RValue_MakeUndefined();
    }
}
