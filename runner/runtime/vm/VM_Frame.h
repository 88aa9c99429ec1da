// The common case of an interpreted call and its return, inline: a bytecode script given all its
// arguments, whose locals live on the stack and that sets up nothing else (no trace line, no
// constructor prototype); a profiled frame's section is opened here and closed by the return. The
// threaded loop takes it straight (deferring the record, VM_Threaded.cpp); VM_CallScript takes it
// for such calls too, and does every other call itself. Private to runner/runtime/vm.
#pragma once

#include "runner/runtime/code/Code_Bytecode.h"
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/support/Profiler.h"
#include "runner/runtime/vm/VM_Internal.h"

// Whether the callee takes the common case for argc arguments: what never changes for a call.
inline bool VM_LeanCallee(const CCode* code, int32_t argc) {
    constexpr int32_t OWN_LOCALS = BYTECODE_FLAG_NO_LOCALS | BYTECODE_FLAG_ARGUMENTS;
    return code != nullptr && code->HasBytecode() && code->m_byteCode->m_handlers != nullptr &&
           argc >= code->m_arguments && (code->m_flags & OWN_LOCALS) == 0 && !code->IsConstructor() &&
           code->m_byteCode->IndexOf(code->m_offset) >= 0;
}
// The callee's first instruction, once VM_LeanCallee has found its start to be one.
inline int32_t VM_LeanStart(const CCode* code, const VMBuffer* buffer) {
    return code->m_offset == buffer->m_size ? buffer->m_count : buffer->m_indexMap[code->m_offset >> 2];
}
// And what the call's moment decides: its arguments' alignment, the trace switch, room on the stack
// and the call depth.
inline bool VM_LeanCallNow(const VMExecContext* c, const VMBuffer* buffer, const uint8_t* sp) {
    const int64_t room = int64_t(ARGUMENT_SLOT) * buffer->m_localCount + int64_t(sizeof(VMCallFrame)) + VM_STACK_MARGIN;
    return (reinterpret_cast<uintptr_t>(sp) & 7) == 0 && !VM_Globals().trace && sp - c->stackBase >= room &&
           StackTrace_NextDepth() <= qn::SCRIPT_MAX_DEPTH;
}
// Whether a call of code with argc whole values at sp is the common case.
inline bool VM_LeanCallFits(const VMExecContext* c, const CCode* code, const VMBuffer* buffer, int32_t argc,
                            const uint8_t* sp) {
    return VM_LeanCallee(code, argc) && VM_LeanCallNow(c, buffer, sp);
}

// The context runs the callee whose record is in place, with argc arguments at args (where it
// starts and what its locals are is the caller's part; no profiler section opens here).
inline void VM_SwitchToCallee(VMExecContext* c, CCode* code, VMBuffer* buffer, VMCallFrame* record, uint8_t* args,
                              int32_t argc) {
    c->frame = reinterpret_cast<uint8_t*>(record);
    c->code = code;
    VM_UseBuffer(c, buffer);
    c->debugInfo = code->m_debugInfo;
    c->source = code->m_codeText;
    c->name = code->m_name;
    c->reserved = 0;
    c->args = reinterpret_cast<RValue*>(args);
    c->argCount = argc;
    c->argRecord.slots = c->args;
    c->argRecord.count = argc;
    ++c->depth;
}

// The same, and a profiled frame opens the call's section (the section's own inline entry, as
// ProfileSection enters it: a profiled frame means an initialised profiler).
inline void VM_EnterCallee(VMExecContext* c, CCode* code, VMBuffer* buffer, VMCallFrame* record, uint8_t* args,
                           int32_t argc) {
    VM_SwitchToCallee(c, code, buffer, record, args, argc);
    if (Profiler_FrameActive()) [[unlikely]] {
        profiler_detail::Enter(PROFILE_KIND_CODE, uint32_t(code->m_index));
        record->profiled = 1;
    }
}

// argc whole values at sp get the callee's unset locals below them; answers where its record goes.
// (Each slot as two words: the one 16-byte store the compiler makes of a value becomes a call.)
inline void VM_PlaceUnsetLocals(uint8_t* localsAt, uint8_t* tags, int32_t localCount) {
    constexpr uint64_t UNSET_HIGH = uint64_t(VALUE_UNSET) << 32;
    for (int32_t k = 0; k < localCount; ++k) {
        VM_Store<uint64_t>(localsAt + ARGUMENT_SLOT * k, 0);
        VM_Store<uint64_t>(localsAt + ARGUMENT_SLOT * k + 8, UNSET_HIGH);
        VM_Store<uint32_t>(tags + 4 * k, VM_VALUE_TAG_WORD);
    }
}
inline VMCallFrame* VM_PlaceLeanLocals(VMExecContext* c, const VMBuffer* buffer, uint8_t* sp) {
    const int32_t localCount = buffer->m_localCount;
    uint8_t* localsAt = sp - ARGUMENT_SLOT * localCount;
    VM_PlaceUnsetLocals(localsAt, VM_Tag(c, localsAt), localCount);
    return reinterpret_cast<VMCallFrame*>(localsAt - sizeof(VMCallFrame));
}

// The record of a lean call, its locals (just above it) and arguments in place: it keeps what the
// caller runs on (its name, line information and source are its code entry's; a constructor's
// prototype is not kept, as none takes this way), and the context runs the callee, whose locals
// are those slots. The caller's pc, next and instruction are the ones the record keeps.
inline void VM_WriteLeanRecord(VMExecContext* c, CCode* code, VMBuffer* buffer, VMCallFrame* record, uint8_t* args,
                               int32_t argc) {
    const uint8_t* top = VM_StackTop(c);
    record->marker = VM_FRAME_MARKER;
    record->savedPc = c->pc;
    record->savedReserved = c->reserved;
    record->savedArgCount = c->argCount;
    record->savedFramePosition = int32_t(top - c->frame);
    record->savedLocalsBorrowed = c->localsBorrowed;
    record->savedArgsPosition = int32_t(top - reinterpret_cast<uint8_t*>(c->args));
    record->resultEnd = int32_t(top - (args + ARGUMENT_SLOT * argc));
    record->savedSelf = c->self;
    record->savedOther = c->other;
    record->savedCode = c->code;
    record->savedBuffer = c->buffer;
    record->tryRecord = nullptr;
    record->savedLocals = c->locals;
    record->savedLocalsSerial = c->localsSerial;
    record->savedInstruction = c->instruction;
    record->profiled = 0;
    record->savedLocalSlots = c->localSlots != nullptr ? int32_t(top - reinterpret_cast<uint8_t*>(c->localSlots)) : -1;
    record->savedNext = c->next;
    // The call as error reports and debug_get_callstack see it; the run's argument record always
    // holds the innermost call's arguments.
    record->trace.next = StackTraceHead;
    record->trace.name = code->m_name;
    record->trace.line = 0;
    record->trace.depth = StackTrace_NextDepth();
    record->trace.arguments = StackTrace_BorrowedArguments(&c->argRecord);
    StackTraceHead = &record->trace;

    VM_SwitchToCallee(c, code, buffer, record, args, argc);
    CurrentArrayOwner = c->self;
    // Locals on the stack use no serial: nothing caches their slots.
    c->localSlots = reinterpret_cast<RValue*>(record + 1);
    c->locals = nullptr;
    c->localsBorrowed = 1;
}

// The call: below the arguments its unset locals and its record; the context runs the callee from
// its start, and a profiled frame opens the call's section. Answers the new stack pointer (the
// record).
inline uint8_t* VM_EnterLean(VMExecContext* c, CCode* code, VMBuffer* buffer, int32_t argc, uint8_t* sp) {
    VMCallFrame* record = VM_PlaceLeanLocals(c, buffer, sp);
    VM_WriteLeanRecord(c, code, buffer, record, sp, argc);
    if (Profiler_FrameActive()) [[unlikely]] {
        profiler_detail::Enter(PROFILE_KIND_CODE, uint32_t(code->m_index));
        record->profiled = 1;
    }
    // The callee's start is an instruction (VM_LeanCallee).
    c->pc = code->m_offset;
    c->next = buffer->IndexOf(code->m_offset);
    return reinterpret_cast<uint8_t*>(record);
}

// The last part of a return, once the callee's own stretch, try records, profiler section and
// owned locals are dealt with: its slots released and the caller's state back. Answers where the
// call's result slot ends.
inline uint8_t* VM_RestoreCallerInline(VMExecContext* c, const VMCallFrame* f) {
    // The callee's local slots and its arguments, whole values from the record up.
    uint8_t* argsEnd = reinterpret_cast<uint8_t*>(c->args) + ARGUMENT_SLOT * size_t(c->argCount);
    uint8_t* slots = c->frame + sizeof(VMCallFrame);
    VM_ReleaseValueSlots(c, slots, int32_t((argsEnd - slots) / ARGUMENT_SLOT));
    if (((argsEnd - slots) % ARGUMENT_SLOT) != 0) [[unlikely]]
        VM_ReleaseRange(c, slots, argsEnd);
    uint8_t* top = VM_StackTop(c);
    c->localSlots = f->savedLocalSlots >= 0 ? reinterpret_cast<RValue*>(top - f->savedLocalSlots) : nullptr;
    c->self = f->savedSelf;
    c->other = f->savedOther;
    c->code = f->savedCode;
    const CCode* caller = f->savedCode;
    c->debugInfo = caller->m_debugInfo;
    c->source = caller->m_codeText;
    c->name = caller->m_name != nullptr ? caller->m_name : "";
    c->reserved = f->savedReserved;
    c->locals = f->savedLocals;
    c->localsBorrowed = f->savedLocalsBorrowed;
    c->localsSerial = f->savedLocalsSerial;
    c->argCount = f->savedArgCount;
    c->args = reinterpret_cast<RValue*>(top - f->savedArgsPosition);
    c->argRecord.slots = c->args;
    c->argRecord.count = c->argCount;
    StackTraceHead = f->trace.next;
    c->frame = top - f->savedFramePosition;
    VM_UseBuffer(c, f->savedBuffer);
    c->pc = f->savedPc;
    c->next = f->savedNext;
    c->instruction = f->savedInstruction;
    CurrentArrayOwner = c->self;
    return top - f->resultEnd;
}

// The resolved built-in's handler is still the table's row, and the row the code's (bytes).
inline bool VM_ResolvedBuiltinHolds(const uint8_t* bytes, const VMPrepared* entry) {
    using namespace builtin_table;
    const auto row = uint32_t(entry->constant);
    return VM_Load<uint32_t>(bytes + entry->offset + 4) == row && entry->rowTable == g_rows &&
           row < uint32_t(g_rowCount) && reinterpret_cast<void*>(g_rows[row].handler) == entry->callee;
}

// A built-in call the prepared entry resolved (its row in constant, still the code's), its handler
// still the table's, with whole values for arguments on an 8-byte boundary at sp.
inline bool VM_LeanBuiltin(const VMExecContext* c, const VMPrepared* entry, const uint8_t* sp) {
    const int32_t argc = vmfmt::Short(entry->word);
    if (!VM_ResolvedBuiltinHolds(c->bytes, entry) || argc < 0 ||
        (reinterpret_cast<uintptr_t>(sp) & 7) != 0 || sp + int64_t(ARGUMENT_SLOT) * argc > c->frame)
        return false;
    for (int32_t k = 0; k < argc; ++k)
        if (*VM_Tag(c, sp + ARGUMENT_SLOT * k) != TAG_VALUE) return false;
    return true;
}
