// The interpreter's side of the debugger link: where the innermost run stands, the requested
// step's starting point, the call-stack section, and running the expressions the debugger sends.
#include <algorithm>

#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/variables/Variable_DebugWrite.h"
#include "runner/runtime/vm/VM_Buffer.h"
#include "runner/runtime/vm/VM_Debugger.h"
#include "runner/runtime/vm/VM_Internal.h"

namespace {

constexpr int32_t CALL_RECORDS_PER_CONTEXT = 100;
constexpr int32_t NO_INSTANCE = -1;

int32_t CallDepth(const VMExecContext* c) {
    int32_t depth = 0;
    for (const VMExecContext* x = c; x != nullptr; x = x->caller) depth += x->depth + 1;
    return depth;
}

// An instance as its id; anything else as -1 followed by the object as a value (unset for none).
void WriteSelfLike(DebugWriter& out, ZKObjectBase* object) {
    if (object != nullptr && object->ObjectKind() == OBJECT_KIND_INSTANCE) {
        out.U32(uint32_t(Runtime_InstanceId(object)));
        return;
    }
    out.S32(NO_INSTANCE);
    RValue v = object != nullptr ? RValue_MakeObject(object) : RValue_MakeUnset();
    RValue_WriteToDebugBuffer(&v, out);
}

void WriteArguments(DebugWriter& out, int32_t count, const RValue* args) {
    out.U32(uint32_t(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i) RValue_WriteToDebugBuffer(&args[i], out);
}

void WriteEntry(DebugWriter& out, const uint8_t* code, int32_t pc, ZKObjectBase* self, ZKObjectBase* other,
                int32_t argCount, const RValue* args, ZKObjectBase* locals) {
    out.Pointer(code);
    out.U32(uint32_t(pc));
    WriteSelfLike(out, self);
    WriteSelfLike(out, other);
    WriteArguments(out, argCount, args);
    Debug_WriteObjectVariables(out, locals, locals != nullptr);
}

// The records of one context's calls, innermost first; a record that lost its marker ends the walk
// (the stack is not what it should be, and nothing past it can be trusted).
uint32_t WriteCallRecords(DebugWriter& out, VMExecContext* c) {
    uint32_t written = 0;
    uint8_t* at = c->frame;
    for (int32_t n = 0; n < std::min(c->depth, CALL_RECORDS_PER_CONTEXT) && at != nullptr; ++n) {
        const auto* f = reinterpret_cast<const VMCallFrame*>(at);
        if (f->marker != VM_FRAME_MARKER || f->savedBuffer == nullptr) break;
        const RValue* args = reinterpret_cast<const RValue*>(VM_AtFromTop(c, f->savedArgsPosition));
        // The caller's locals, as the struct the debugger shows.
        ZKObjectBase* locals = VM_HeapLocalsOfRecord(c, const_cast<VMCallFrame*>(f), f->savedBuffer);
        WriteEntry(out, f->savedBuffer->m_code, f->savedPc, f->savedSelf, f->savedOther, f->savedArgCount, args,
                   locals);
        ++written;
        at = f->savedFramePosition >= 0 ? VM_AtFromTop(c, f->savedFramePosition) : nullptr;
    }
    return written;
}

}  // namespace

bool VMDebugger_CurrentFrame(VMDebugFrame* frame) {
    VMExecContext* c = VM_CurrentContext();
    if (c == nullptr || c->bytes == nullptr) return false;
    // Whoever asks may keep the struct (a function made here holds it as its scope): once made, it
    // outlives the call and the collector frees it.
    ZKObjectBase* locals = VM_HeapLocals(c, true);
    *frame = VMDebugFrame{c->bytes, c->instruction, VM_LineOf(c->debugInfo, c->source, c->instruction),
                          c->self, c->other, locals};
    return true;
}

void VMDebugger_RequestStep(int32_t mode) {
    VMDebuggerState& d = VMDebugger_State();
    VMExecContext* c = VM_CurrentContext();
    if (c != nullptr && c->bytes != nullptr) {
        d.stepSource = c->source;
        d.stepLine = VM_LineOf(c->debugInfo, c->source, c->instruction);
        d.stepDepth = CallDepth(c);
    } else {
        d.stepSource = nullptr;
        d.stepLine = -1;
        d.stepDepth = 0;
    }
    d.stepMode = mode;
}

void Debug_WriteCallStack(DebugWriter& out, bool full) {
    VMExecContext* current = VM_CurrentContext();
    if (!full || current == nullptr) {
        out.Missing();
        return;
    }
    WriteArguments(out, current->argCount, current->args);
    const size_t count = out.Placeholder();
    uint32_t written = 0;
    VMExecContext* first = current;
    while (first->caller != nullptr) first = first->caller;
    for (VMExecContext* c = first; c != nullptr; c = c->callee) {
        if (c != first) {
            WriteEntry(out, c->bytes, c->instruction, c->self, c->other, c->argCount, c->args, VM_HeapLocals(c));
            ++written;
        }
        written += WriteCallRecords(out, c);
    }
    out.Patch(count, written);
}

bool VM_RunDebugExpression(uint8_t* code, int32_t size, const char* const* strings, int32_t stringCount,
                           ZKObjectBase* fallback, RValue* result) {
    VMDebuggerState& d = VMDebugger_State();
    const int32_t savedStep = d.stepMode;
    const bool savedPause = d.pauseRequested;
    d.stepMode = -1;
    d.pauseRequested = false;
    VMExecContext* c = VM_CurrentContext();
    ZKObjectBase* self = c != nullptr ? c->self : fallback;
    ZKObjectBase* other = c != nullptr ? c->other : fallback;
    // A code entry of its own, outside every table: nothing else can reach it while it runs.
    CCode entry(int32_t(0x7FFFFFFF), false);
    entry.m_name = "watch";
    entry.m_byteCode = new VMBuffer(code, size, 0, 0, false);
    entry.m_byteCode->m_debugStrings = strings;
    entry.m_byteCode->m_debugStringCount = stringCount;
    bool ok = true;
    try {
        qn::TryGuard guard;
        VM_ExecCode(&entry, self, other, result, nullptr, 0, nullptr);
        ok = entry.m_byteCode->Fault().empty();
    } catch (const ScriptException&) {
        ok = false;
    }
    d.stepMode = savedStep;
    d.pauseRequested = savedPause;
    return ok;
}
