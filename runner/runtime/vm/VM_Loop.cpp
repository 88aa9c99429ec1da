// The two dispatch loops and what happens at their edges: the end of the code, an exception
// delivered to a try block, and an error that stops the run.
//
// The threaded loop runs the handlers prepared for the code block, one indirect call per
// instruction, with the common number instructions and runs of them inline (VM_Threaded.cpp).
// The checking loop reads each word from the code (where the debugger may have put a breakpoint)
// and takes its handler from the opcode table (the prepared one while the word is the one it was
// prepared from). Both keep the context's pc (the next instruction's
// offset) and next (its prepared index) in step before every handler, so any handler runs under
// either.
//
// A script exception reaches bytecode in two ways. A throw inside this context finds its handler
// through the exception search (VM_Try.cpp), which unwinds the frames and sets the unwinding flag;
// the loop then delivers the value where the try block's catch expects it. A native script
// exception (an error reported inside a try block, or one thrown by compiled code or an inner run)
// leaves a handler as a C++ exception; the loop catches it and, when a try record of this context
// takes it, delivers it the same way; otherwise it goes on outwards, and this run ends.
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/script_objects/Exception.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/support/Timing.h"
#include "runner/runtime/vm/VM_Debugger.h"
#include "runner/runtime/vm/VM_Fast.h"
#include "runner/runtime/vm/VM_Internal.h"
#include "runner/runtime/vm/VM_Try.h"

// The end of the code: a call returns 0 to its caller; the run itself stops.
bool VM_EndOfCode(VMExecContext* c, uint8_t*& sp) {
    if (c->depth <= 0) return true;
    sp = VM_PopFrame(sp, c);
    RValue zero = RValue_MakeReal(0);
    VM_PushValue(c, sp, zero);
    return false;
}

namespace {

void FinishRun(VMExecContext* c, uint8_t* sp, RValue* result) {
    c->ended = true;
    if (result == nullptr) return;
    // Only a slot the code pushed is a result; a run that pushed nothing leaves result as it was.
    if (sp + 16 <= c->frame && *VM_Tag(c, sp) == TAG_VALUE) {
        RValue value = VM_PopValue(c, sp);
        RValue_Free(result);
        *result = value;
    }
}

}  // namespace

// A caught exception of this context resumes at its handler: everything below the handler's stack
// position goes, the value lies just below it, and the try block's arguments, self and other are
// the context's again.
uint8_t* VM_Deliver(VMExecContext* c) {
    VMGlobals& g = VM_Globals();
    // The delivery is taken before anything that may stop the run (the window pump below): a
    // flag left set would make the next run deliver this one's catch.
    const int32_t position = g.catchStackPosition;
    g.unwinding = false;
    g.catching = nullptr;
    VM_CountBranch();
    // The position came from the hook's call (a try hook called with fewer arguments than it
    // expects gives one past the top): the value goes just below it, inside the block and below
    // the frame that holds the try record, whose marker and records it would otherwise overwrite.
    if (position < 0 || position > VM_FromTop(c, c->stackBase) - 16 || VM_AtFromTop(c, position) > c->frame)
        VM_Error(c, "Stack corruption: a try block resumes outside the stack");
    uint8_t* at = VM_AtFromTop(c, position);
    VM_ReleaseRange(c, c->stackBase, at);
    uint8_t* sp = at;
    RValue value;
    RValue_InitCopy(&value, Exception_PendingValue());
    VM_PushValue(c, sp, value);
    c->argCount = g.catchArgCount;
    c->args = reinterpret_cast<RValue*>(VM_AtFromTop(c, g.catchArgOffset));
    c->argRecord.slots = c->args;
    c->argRecord.count = c->argCount;
    c->self = g.catchSelf;
    c->other = g.catchOther;
    CurrentArrayOwner = c->self;
    return sp;
}

namespace {

// A native script exception reached the loop: delivered when a try record here takes it, else
// rethrown by the caller.
bool CatchNative(VMExecContext* c, const ScriptException& exception, uint8_t** sp) {
    if (!VMTry_HasHandler(c)) return false;
    Exception_SetPending(&exception.Value());
    if (!VMTry_Unwind(c)) return false;
    *sp = VM_Deliver(c);
    return true;
}

// The debugger asked to pause, or a step reached its end: the next instruction is the pause word.
bool ShouldPause(VMExecContext* c) {
    VMDebuggerState& d = VMDebugger_State();
    if (d.pauseRequested) return true;
    if (d.stepMode < 0 || c->source == nullptr) return false;
    const int32_t line = VM_LineOf(c->debugInfo, c->source, c->pc);
    int32_t depth = 0;
    for (VMExecContext* x = c; x != nullptr; x = x->caller) depth += x->depth + 1;
    if (c->source == d.stepSource && line == d.stepLine) return false;
    if (d.stepMode == VM_STEP_INTO) return true;
    if (depth > d.stepDepth) return false;
    return d.stepMode == VM_STEP_OVER || c->source != d.stepSource;
}

// Whether the debugger asks for the instruction-by-instruction way: a pause, or a step.
bool Stepping() {
    const VMDebuggerState& d = VMDebugger_State();
    return d.pauseRequested || d.stepMode >= 0;
}

void ServiceDebugger(uint32_t* counter) {
    VMDebuggerState& d = VMDebugger_State();
    if (!d.keepAlive || ++*counter < VM_DEBUGGER_SERVICE_INSTRUCTIONS) return;
    *counter = 0;
    const int64_t now = Timing_GetMicroseconds();
    if (now - d.lastService > VM_DEBUGGER_SERVICE_MICROSECONDS) {
        d.lastService = now;
        if (d.service != nullptr) d.service();
    }
}

}  // namespace

void VM_RunThreaded(VMExecContext* c, RValue* result) {
    VMGlobals& g = VM_Globals();
    g.current = c;
    uint8_t* sp = c->frame;
    for (;;) {
        try {
            sp = VM_RunSteps(c, sp);
            FinishRun(c, sp, result);
            return;
        } catch (const VMUnwind&) {
            // A handler raised an exception that a try block of this run takes.
            g.current = c;
            sp = VM_Deliver(c);
        } catch (const ScriptException& e) {
            g.current = c;
            if (!CatchNative(c, e, &sp)) throw;
        }
    }
}

void VM_RunLoop(VMExecContext* c, RValue* result, bool freeOwnedLocals) {
    VMGlobals& g = VM_Globals();
    g.current = c;
    uint8_t* sp = c->frame;
    VMCheckingSteps checking;
    uint32_t& counter = checking.counter;
    for (;;) {
        try {
            for (;;) {
                if (c->pc >= c->codeSize) {
                    if (VM_EndOfCode(c, sp)) break;
                    continue;
                }
                // The stretch with nothing to watch runs as the threaded loop runs it, up to the
                // instruction that needs this loop's own way (or the end of the run).
                if (!Stepping()) {
                    sp = VM_RunCheckedSteps(c, sp, &checking);
                    if (!checking.handBack) break;
                    if (c->pc >= c->codeSize) continue;
                }
                if (sp - c->stackBase < VM_STACK_MARGIN) [[unlikely]]
                    sp = VM_GrowStack(sp, c);
                ServiceDebugger(&counter);
                c->instruction = c->pc;
                uint32_t word = VM_Load<uint32_t>(c->bytes + c->pc);
                if (ShouldPause(c)) {
                    VMDebugger_ClearRequests();
                    // The pause word carries no operand: the real instruction runs after the pause.
                    word = vmfmt::PAUSE_WORD;
                    c->pc += 4;
                } else {
                    // A word the debugger wrote may differ from the one checked: its operand must
                    // still fit.
                    const int32_t next = c->pc + 4 + vmfmt::WordOperandSize(word);
                    if (next > c->codeSize || !vmfmt::IsKnownOpcode(vmfmt::Opcode(word)))
                        VM_Error(c, "Bad instruction %08x at offset %d", word, c->pc);
                    c->pc = next;
                }
                c->next = c->buffer->IndexOf(c->pc);
                // A word that is still the one its instruction was prepared from runs that
                // instruction's prepared handler, which behaves as the opcode's does (and keeps, for
                // one, a store into a local on the local's stack slot, where the opcode's general
                // write moves the locals into a struct).
                const int32_t index = c->buffer->IndexOf(c->instruction);
                const VMHandler handler = index >= 0 && index < c->buffer->m_count && c->handlers[index].word == word
                                              ? c->handlers[index].handler
                                              : VM_SlotHandler(vmfmt::Slot(word));
                sp = handler(word, sp, c->bytes + c->instruction + 4, c);
                g.current = c;
                if (g.unwinding) [[unlikely]]
                    sp = VM_Deliver(c);
            }
            FinishRun(c, sp, result);
            if (freeOwnedLocals) VM_FreeOwnedLocals(c);
            return;
        } catch (const VMUnwind&) {
            // A handler raised an exception that a try block of this run takes.
            g.current = c;
            sp = VM_Deliver(c);
        } catch (const ScriptException& e) {
            g.current = c;
            if (!CatchNative(c, e, &sp)) throw;
        }
    }
}
