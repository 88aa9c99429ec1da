// The break family (opcode 0xFF, the sub-operation in the word's 16-bit field): breakpoints, the
// array element instructions over places, owner and static bookkeeping, and the nullish test.
#include "runner/runtime/code/Code_Bytecode.h"
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/script_objects/Struct.h"
#include "runner/runtime/support/Profiler.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/Array_Access.h"
#include "runner/runtime/vm/VM_Debugger.h"
#include "runner/runtime/vm/VM_Variables.h"

namespace {

constexpr int32_t ARRAY_INDEX_LIMIT = 32000;

// The array a place or an array value on the stack stands for; null (reported) otherwise.
RefDynamicArrayOfRValue* ArrayOf(const VMPlace* place, const RValue* value, RValue** slotOut) {
    RValue* slot = place != nullptr ? VM_PlaceSlot(*place) : const_cast<RValue*>(value);
    if (slotOut != nullptr) *slotOut = slot;
    if (slot == nullptr || RValue_Kind(slot) != VALUE_ARRAY) return nullptr;
    return slot->pArray;
}

[[noreturn]] void StopAfterReport(VMExecContext* c) { throw VMStopRun{c}; }

void SetArrayReference(RefDynamicArrayOfRValue* array) {
    VMGlobals& g = VM_Globals();
    RValue_Free(&g.arrayReference);
    g.arrayReference = RValue_MakeUndefined();
    if (array == nullptr) return;
    RValue v;
    v.v64 = 0;
    v.pArray = array;
    v.flags = 0;
    v.kind = VALUE_ARRAY;
    RValue_InitCopy(&g.arrayReference, &v);
}

uint8_t* PushArrayElement(uint8_t* sp, VMExecContext* c) {
    const int32_t index = VM_PopRaw<int32_t>(c, sp);
    VMPlace place{};
    HeldValue value;
    const bool isPlace = VM_PopPlaceOrValue(c, sp, &place, &value.value);
    RValue* slot = nullptr;
    RefDynamicArrayOfRValue* array = ArrayOf(isPlace ? &place : nullptr, &value.value, &slot);
    HeldValue element;
    Array_ClearIndexError();
    if (slot == nullptr || !Variable_AccessArrayElement(&element.value, slot, c->self, index, false, false)) {
        const int32_t length = array != nullptr ? array->length : 0;
        Error_Report("Variable Index [%d] out of range [%d]", index, length);
        StopAfterReport(c);
    }
    VM_PushValue(c, sp, element.Take());
    return sp;
}

uint8_t* PopArrayElement(uint8_t* sp, VMExecContext* c) {
    const int32_t index = VM_PopRaw<int32_t>(c, sp);
    VMPlace place{};
    HeldValue notPlace;
    if (!VM_PopPlaceOrValue(c, sp, &place, &notPlace.value)) {
        Error_Report("Array setup incorrect");
        StopAfterReport(c);
    }
    HeldValue value(VM_PopValue(c, sp));
    RValue* slot = VM_PlaceSlot(place);
    {
        // The array being written is held while the write runs.
        GCTempRootScope root(place.array);
        Array_ClearIndexError();
        if (slot == nullptr || !Variable_SetSlot(slot, &value.value, nullptr, index)) {
            const int32_t length = slot != nullptr && RValue_Kind(slot) == VALUE_ARRAY && slot->pArray != nullptr
                                       ? slot->pArray->length
                                       : 0;
            Error_Report("Variable Index [%d] out of range [%d]", index, length);
            StopAfterReport(c);
        }
    }
    SetArrayReference(nullptr);
    return sp;
}

uint8_t* PushArrayContainer(uint8_t* sp, VMExecContext* c) {
    const int32_t index = VM_PopRaw<int32_t>(c, sp);
    VMPlace place{};
    HeldValue value;
    const bool isPlace = VM_PopPlaceOrValue(c, sp, &place, &value.value);
    RValue* slot = nullptr;
    RefDynamicArrayOfRValue* array = ArrayOf(isPlace ? &place : nullptr, &value.value, &slot);
    if (slot != nullptr && RValue_Kind(slot) != VALUE_ARRAY) {
        Error_Report("variable is not an array");
        StopAfterReport(c);
    }
    if (array == nullptr || index < 0) {
        Error_Report("Variable Index [%d] out of range [%d]", index, array != nullptr ? array->length : 0);
        StopAfterReport(c);
    }
    array->SetOwnerIfNone();
    if (index >= array->length && !Array_GrowOrReport(array, int64_t(index) + 1)) StopAfterReport(c);
    RValue* element = array->ElementAt(index);
    if (RValue_Kind(element) != VALUE_ARRAY) {
        RValue_Free(element);
        RValue_CreateRealArray(element, 0, nullptr);
        GC_WriteBarrier(array, element->pArray);
    }
    VM_PushPlace(c, sp, VMPlace{array, index});
    SetArrayReference(array);
    return sp;
}

uint8_t* IsStaticOk(uint8_t* sp, VMExecContext* c) {
    ZKObjectBase* statics = VMVar_Statics(c);
    const RValue* marker = statics != nullptr ? statics->FindOwnSlot(STATICS_MARKER_ID) : nullptr;
    VM_PushRaw(sp, int32_t(marker != nullptr && RValue_Kind(marker) != VALUE_UNSET ? 1 : 0));
    return sp;
}

uint8_t* SetStatic(uint8_t* sp, VMExecContext* c) {
    ZKObjectBase* statics = VMVar_Statics(c);
    if (statics == nullptr) return sp;
    RValue* marker = statics->GetVarSlot(STATICS_MARKER_ID);
    RValue_Free(marker);
    *marker = RValue_MakeReal(1);
    return sp;
}

uint8_t* IsNullish(uint8_t* sp, VMExecContext* c) {
    VM_Need(c, sp, 16);
    int32_t answer = 0;
    if (*VM_Tag(c, sp) == TAG_VALUE) {
        const RValue top = VM_Load<RValue>(sp);
        const uint32_t kind = RValue_Kind(&top);
        answer = kind == VALUE_UNDEFINED || (kind == VALUE_PTR && top.ptr == nullptr) ? 1 : 0;
    } else if (*VM_Tag(c, sp) != TAG_PLACE) {
        VM_SlotMismatch(c, "a value");
    }
    VM_PushRaw(sp, answer);
    return sp;
}

// Conditions are looked at only when the data file asks for them; otherwise every breakpoint
// pauses, and its condition is never run.
bool PauseDecided(const VMExecContext* c, const VMDebuggerState& d) {
    const BytecodeTable* table = Code_GetBytecodeTable();
    if (table == nullptr || !table->debugFlag) return true;
    const VMBreakpoint* found = nullptr;
    // Entries that share a code block have buffers of their own: the address is what matches.
    for (int32_t i = 0; i < d.breakpointCount; ++i)
        if (d.breakpoints[i].buffer->m_code + d.breakpoints[i].offset == c->bytes + c->instruction)
            found = &d.breakpoints[i];
    return found == nullptr || !found->hasCondition || d.conditionMet == nullptr || d.conditionMet(*found);
}

// The game is held at the breakpoint while the debugger's pause loop runs. The profiler is held
// with it, so that the sections open here leave that time out; the debugger releases both when it
// lets the game go. With no debugger attached nothing holds the game, and the profiler goes on.
void Pause(const VMDebuggerState& d) {
    if (d.pauseLoop == nullptr || !Runtime_Hooks().debuggerConnected()) return;
    Profiler_SetPaused(true);
    d.pauseLoop();
}

// The breakpoint at the running instruction: the real instruction runs in its place.
uint8_t* Breakpoint(uint8_t* sp, VMExecContext* c) {
    VMDebuggerState& d = VMDebugger_State();
    const int32_t at = c->instruction;
    const bool pause = PauseDecided(c, d);
    for (int32_t i = 0; i < d.breakpointCount; ++i)
        VM_Store(d.breakpoints[i].buffer->m_code + d.breakpoints[i].offset, d.breakpoints[i].savedWord);
    if (pause) Pause(d);
    const uint32_t word = VM_Load<uint32_t>(c->bytes + at);
    uint8_t* result = sp;
    // A breakpoint word nothing replaced stands for nothing: it is stepped over.
    if (!(vmfmt::Opcode(word) == vmfmt::OP_BREAK && vmfmt::Short(word) == vmfmt::BREAK_POINT)) {
        const int32_t next = at + 4 + vmfmt::WordOperandSize(word);
        if (next > c->codeSize || !vmfmt::IsKnownOpcode(vmfmt::Opcode(word)))
            VM_Error(c, "Bad instruction %08x at offset %d", word, at);
        c->pc = next;
        c->next = c->buffer->IndexOf(next);
        result = VM_SlotHandler(vmfmt::Slot(word))(word, sp, c->bytes + at + 4, c);
    } else {
        // Past its operand too, if it has one: the check let the word stand as an instruction of
        // that length, and only the instruction after it has a prepared index.
        const int32_t next = at + 4 + vmfmt::WordOperandSize(word);
        c->pc = next;
        c->next = c->buffer->IndexOf(next);
    }
    if (!d.suspended)
        for (int32_t i = 0; i < d.breakpointCount; ++i)
            VM_Store(d.breakpoints[i].buffer->m_code + d.breakpoints[i].offset, vmfmt::BREAKPOINT_WORD);
    return result;
}

}  // namespace

uint8_t* DoBreak(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* c) {
    VMGlobals& g = VM_Globals();
    switch (vmfmt::Short(word)) {
        case vmfmt::BREAK_POINT: return Breakpoint(sp, c);
        case vmfmt::BREAK_CHKINDEX: {
            VM_CheckRaw(c, sp, 4);
            const int32_t index = VM_Load<int32_t>(sp);
            if (index < 0) VM_Error(c, "Array index must be positive");
            if (index >= ARRAY_INDEX_LIMIT) VM_Error(c, "Array index must be < %d", ARRAY_INDEX_LIMIT);
            return sp;
        }
        case vmfmt::BREAK_PUSHAF: return PushArrayElement(sp, c);
        case vmfmt::BREAK_POPAF: return PopArrayElement(sp, c);
        case vmfmt::BREAK_PUSHAC: return PushArrayContainer(sp, c);
        case vmfmt::BREAK_SETOWNER:
            CurrentArrayOwner = reinterpret_cast<void*>(intptr_t(VM_PopRaw<int32_t>(c, sp)));
            return sp;
        case vmfmt::BREAK_ISSTATICOK: return IsStaticOk(sp, c);
        case vmfmt::BREAK_SETSTATIC: return SetStatic(sp, c);
        case vmfmt::BREAK_SAVEAREF:
            RValue_Assign(&g.savedArrayReference, &g.arrayReference);
            return sp;
        case vmfmt::BREAK_RESTOREAREF:
            RValue_Assign(&g.arrayReference, &g.savedArrayReference);
            RValue_Free(&g.savedArrayReference);
            g.savedArrayReference = RValue_MakeUndefined();
            return sp;
        case vmfmt::BREAK_ISNULLISH: return IsNullish(sp, c);
        default: VM_Error(c, "Unhandled break instruction %08x", uint32_t(vmfmt::Short(word)));
    }
}

uint8_t* DoBreakOrPopNull(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* c) {
    if (vmfmt::Opcode(word) == vmfmt::OP_BREAK) return DoBreak(word, sp, operand, c);
    return DoPopNull(word, sp, operand, c);
}
