// The opcode table (what the checking loop dispatches through) and the choice of each
// instruction's prepared handler (what the threaded loop runs): the general handler of its slot,
// or a fast form for the few shapes that are both common and simple. A fast form behaves as the
// general handler does for that shape; it only skips the decisions the shape has made already.
#include "runner/runtime/script_objects/Exception.h"
#include "runner/runtime/vm/VM_Internal.h"

namespace {

// Slots 30 and 31 share a handler: the break family's byte is 0xFF, every other is popz.
constexpr VMHandler SLOT_HANDLERS[32] = {
    DoPush,        DoPushLocal, DoPushGlobal, DoPushBuiltin, DoPushShort,   DoPop,           DoDup,
    DoConv,        DoMul,       DoDiv,        DoRem,         DoMod,         DoAdd,           DoSub,
    DoAnd,         DoOr,        DoXor,        DoNeg,         DoNot,         DoShl,           DoShr,
    DoSet,         DoBranch,    DoBranchTrue, DoBranchFalse, DoCall,        DoPushEnv,       DoPopEnv,
    DoRet,         DoExit,      DoBreakOrPopNull, DoBreakOrPopNull,
};

// conv.i.v with no mode: an int32 to a real value.
constexpr uint32_t CONV_INT_TO_VALUE_TYPES = vmfmt::TYPE_INT32 | vmfmt::TYPE_VARIABLE << 4;

bool IsConvIntToValue(uint32_t word) {
    return vmfmt::Opcode(word) == vmfmt::OP_CONV && vmfmt::Mode(word) == 0 &&
           vmfmt::TypeByte(word) == CONV_INT_TO_VALUE_TYPES;
}

bool IsLocalStore(uint32_t word) {
    return vmfmt::Opcode(word) == vmfmt::OP_POP && vmfmt::FirstType(word) == vmfmt::TYPE_VARIABLE &&
           vmfmt::SecondType(word) == vmfmt::TYPE_VARIABLE && vmfmt::Short(word) == vmfmt::KIND_LOCAL;
}

bool IsGlobalStore(uint32_t word) {
    return vmfmt::Opcode(word) == vmfmt::OP_POP && vmfmt::FirstType(word) == vmfmt::TYPE_VARIABLE &&
           vmfmt::SecondType(word) == vmfmt::TYPE_VARIABLE && vmfmt::Short(word) == vmfmt::KIND_GLOBAL;
}

bool IsLocalValuePush(uint32_t word) {
    return vmfmt::Opcode(word) == vmfmt::OP_PUSH && vmfmt::FirstType(word) == vmfmt::TYPE_VARIABLE &&
           vmfmt::Short(word) == vmfmt::KIND_LOCAL;
}

VMHandler CallForm(uint32_t word, const uint8_t* operand) {
    if (vmfmt::FirstType(word) != vmfmt::TYPE_INT32) return DoCall;
    const int32_t function = VM_Load<int32_t>(operand);
    if (function >= 0 && function < FUNCTION_ID_SCRIPT_BASE) return DoCallBuiltinFast;
    if (function >= FUNCTION_ID_SCRIPT_BASE && function < FUNCTION_ID_EXTENSION_BASE &&
        function != vmfmt::FUNCTION_SCRIPT_BY_ARGUMENT)
        return DoCallScriptFast;
    return DoCall;
}

}  // namespace

VMHandler VM_SlotHandler(uint32_t slot) { return SLOT_HANDLERS[slot & 31]; }

VMHandler VM_PreparedHandler(const VMPrepareView& view, int32_t index) {
    const int32_t at = view.offsets[index];
    const uint32_t word = VM_Load<uint32_t>(view.code + at);
    if (IsConvIntToValue(word)) return DoConvIntToReal;
    if (IsLocalStore(word)) {
        const uint32_t operand = VM_Load<uint32_t>(view.code + at + 4);
        return (operand & vmfmt::VARREF_WHOLE) != 0 ? DoPopLocalFast : DoPopLocalElementFast;
    }
    if (IsLocalValuePush(word)) return DoPushLocalValueFast;
    if (IsGlobalStore(word) && (VM_Load<uint32_t>(view.code + at + 4) & vmfmt::VARREF_WHOLE) == 0)
        return DoPopGlobalElementFast;
    if (vmfmt::Opcode(word) == vmfmt::OP_CALL) return CallForm(word, view.code + at + 4);
    return VM_SlotHandler(vmfmt::Slot(word));
}

void VM_RaiseReferenceError(VMExecContext* c, const char* text) {
    JS_ThrowReferenceError(text);
    // A try block of this run took it: the loop delivers it. Otherwise it was shown, or left as a
    // native exception, and this run stops.
    if (VM_Globals().unwinding) throw VMUnwind{};
    throw VMStopRun{c};
}
