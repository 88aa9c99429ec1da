// Running a code entry: the context of a top-level run, its base frame and arguments, the call
// frames of script-to-script calls, and what a run gives back when it ends, however it ends.
#include <algorithm>
#include <cstdarg>

#include "runner/runtime/code/Code_Bytecode.h"
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/support/Profiler.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/vm/VM_Frame.h"
#include "runner/runtime/vm/VM_Internal.h"
#include "runner/runtime/vm/VM_Listing.h"

VMGlobals g_vmGlobals;

VMExecContext* VM_CurrentContext() { return VM_Globals().current; }

namespace {

void PushTrace(VMExecContext* c, VMCallFrame* record, const char* name) {
    record->trace.next = StackTraceHead;
    record->trace.name = name;
    record->trace.line = 0;
    record->trace.depth = StackTrace_NextDepth();
    // The run's record always holds the innermost interpreted call's arguments.
    record->trace.arguments = StackTrace_BorrowedArguments(&c->argRecord);
    StackTraceHead = &record->trace;
}

// Everything a top-level run changed outside its context comes back on every exit.
class RunScope {
public:
    explicit RunScope(VMExecContext* c) : m_context(c), m_savedOwner(CurrentArrayOwner), m_savedTrace(StackTraceHead) {
        VMGlobals& g = VM_Globals();
        c->caller = g.current;
        if (c->caller != nullptr) c->caller->callee = c;
        g.current = c;
    }
    ~RunScope() {
        VMExecContext* c = m_context;
        if (c->stackBase != nullptr) VM_EndContext(c);
        VMGlobals& g = VM_Globals();
        // A run stopped between finding a catch and delivering it leaves no catch behind.
        if (g.catching == c) {
            g.unwinding = false;
            g.catching = nullptr;
        }
        g.current = c->caller;
        if (c->caller != nullptr) c->caller->callee = nullptr;
        StackTraceHead = m_savedTrace;
        CurrentArrayOwner = m_savedOwner;
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

    // Pops every frame, releases what the stack holds, frees owned locals and gives the block back.
    // Nothing here may throw: it runs while an exception leaves the run.
    static void VM_EndContext(VMExecContext* c) {
        while (c->depth > 0 && c->frame != nullptr && VM_Frame(c)->marker == VM_FRAME_MARKER &&
               VM_Frame(c)->savedBuffer != nullptr) {
            try {
                VM_PopFrame(c->frame, c);
            } catch (...) {
                break;
            }
        }
        if (c->frame != nullptr && VM_Frame(c)->marker == VM_FRAME_MARKER) {
            while (VMTryRecord* t = VM_Frame(c)->tryRecord) {
                VM_Frame(c)->tryRecord = t->previous;
                delete t;
            }
        }
        VM_FreeOwnedLocals(c);
        VM_ReleaseRange(c, c->stackBase, VM_StackTop(c));
        VMStack_Release(c);
    }

private:
    VMExecContext* m_context;
    void* m_savedOwner;
    StackTraceFrame* m_savedTrace;
};

// Fills the argument slots of a run: copies of the given values, then undefined up to the count.
void PlaceArguments(VMExecContext* c, uint8_t* at, int32_t count, int32_t argc, const RValue* args) {
    for (int32_t i = 0; i < count; ++i) {
        RValue v = RValue_MakeUndefined();
        if (i < argc && args != nullptr) RValue_InitCopy(&v, &args[i]);
        VM_Store(at + ARGUMENT_SLOT * i, v);
        VM_SetTags(c, at + ARGUMENT_SLOT * i, TAG_VALUE, 4);
    }
}

// The caller sees what the run wrote into its arguments.
void WriteArgumentsBack(VMExecContext* c, int32_t argc, RValue* args) {
    if (args == nullptr) return;
    for (int32_t i = 0; i < argc && i < c->argCount; ++i) RValue_Assign(&args[i], &c->args[i]);
}

void ReportRefusedCode(const CCode* code, const std::string& fault) {
    Error_Report("Bad bytecode in %s: %s", code->m_name != nullptr ? code->m_name : "<unnamed>", fault.c_str());
}

bool UseChecking() {
    switch (VM_Globals().loop) {
        case VMLoopChoice::Threaded: return false;
        case VMLoopChoice::Checking: return true;
        default: return Runtime_Hooks().debuggerConnected();
    }
}

}  // namespace

void VM_Jump(VMExecContext* c, int32_t offset) {
    const int32_t index = c->buffer->IndexOf(offset);
    if (index < 0) VM_Error(c, "Jump to offset %d, which starts no instruction of %s", offset, c->name);
    c->pc = offset;
    c->next = index;
}

ZKObjectBase* VM_NewLocals(int32_t slotCount) {
    const BytecodeTable* table = Code_GetBytecodeTable();
    const int32_t room = std::max(slotCount, table != nullptr ? table->maxLocals : 0);
    return Locals_Create(room > 0 ? room : 1);
}

void VM_MakeLocals(VMExecContext* c, int32_t slotCount) {
    c->locals = VM_NewLocals(slotCount);
    c->localsBorrowed = 0;
    c->localsSerial = VM_Globals().nextLocalsSerial++;
}

void VM_FreeOwnedLocals(VMExecContext* c) {
    if (c->locals == nullptr || c->localsBorrowed != 0) return;
    // Nothing but the run refers to its locals struct, so it goes now rather than as garbage.
    ZKObjectBase* locals = c->locals;
    c->locals = nullptr;
    locals->ReleaseNow(true);
}

namespace {

// count local slots at p, tagged as values: unset when the locals live there, else marked as
// living in the frame's struct.
void PlaceLocalSlots(VMExecContext* c, uint8_t* p, int32_t count, bool onStack) {
    static_assert(sizeof(RValue) == ARGUMENT_SLOT, "a local slot is a whole value");
    RValue slot = RValue_MakeUnset();
    if (!onStack) slot.kind = VM_LOCAL_IN_STRUCT;
    for (int32_t k = 0; k < count; ++k) {
        VM_Store(p + ARGUMENT_SLOT * k, slot);
        VM_SetValueTags(c, p + ARGUMENT_SLOT * k);
    }
}

// The values of the stack slots go into a new locals struct by their ids (the slots are left
// marked as living there); a slot never set gives no member, as a struct member is only made by a
// write.
ZKObjectBase* MoveIntoStruct(RValue* slots, const VMBuffer* buffer) {
    ZKObjectBase* locals = VM_NewLocals(buffer->m_locals);
    for (int32_t k = 0; k < buffer->m_localCount; ++k) {
        RValue* v = &slots[k];
        if (RValue_Kind(v) == VALUE_UNSET) {
            v->kind = VM_LOCAL_IN_STRUCT;
            continue;
        }
        RValue* member = locals->GetVarSlot(buffer->m_localIds[k]);
        *member = *v;
        *v = RValue_MakeUnset();
        v->kind = VM_LOCAL_IN_STRUCT;
        if (RValue_Kind(member) == VALUE_OBJECT && member->pObj != nullptr) GC_WriteBarrier(locals, member->pObj);
        if (RValue_Kind(member) == VALUE_ARRAY && member->pArray != nullptr) GC_WriteBarrier(locals, member->pArray);
    }
    return locals;
}

}  // namespace

ZKObjectBase* VM_HeapLocals(VMExecContext* c, bool keep) {
    if (c->localSlots == nullptr) return c->locals;
    c->locals = MoveIntoStruct(c->localSlots, c->buffer);
    c->localSlots = nullptr;
    c->localsBorrowed = keep ? 1 : 0;
    c->localsSerial = VM_Globals().nextLocalsSerial++;
    return c->locals;
}

ZKObjectBase* VM_HeapLocalsOfRecord(VMExecContext* c, VMCallFrame* record, const VMBuffer* buffer) {
    if (record->savedLocalSlots < 0 || buffer == nullptr) return record->savedLocals;
    record->savedLocals = MoveIntoStruct(reinterpret_cast<RValue*>(VM_AtFromTop(c, record->savedLocalSlots)), buffer);
    record->savedLocalSlots = -1;
    record->savedLocalsBorrowed = 0;
    record->savedLocalsSerial = VM_Globals().nextLocalsSerial++;
    return record->savedLocals;
}

uint8_t* VM_PopFrame(uint8_t* sp, VMExecContext* c) {
    VMCallFrame* f = VM_Frame(c);
    if (f->marker != VM_FRAME_MARKER) VM_Error(c, "Stack corruption: a call frame lost its marker");
    if (f->savedBuffer == nullptr) return c->frame + sizeof(VMCallFrame);
    // What the callee left on its stretch of stack goes with it.
    if (sp < c->frame) VM_ReleaseRange(c, sp, c->frame);
    while (VMTryRecord* t = f->tryRecord) {
        f->tryRecord = t->previous;
        delete t;
    }
    --c->depth;
    if (f->profiled != 0) [[unlikely]]
        Profiler_Pop();
    if (c->code != nullptr && c->code->IsConstructor() && c->self != nullptr) c->self->m_prototype = f->savedPrototype;
    VM_FreeOwnedLocals(c);
    return VM_RestoreCaller(c, f);
}

uint8_t* VM_RestoreCaller(VMExecContext* c, const VMCallFrame* f) { return VM_RestoreCallerInline(c, f); }

uint8_t* VM_CallScript(CScript* script, int32_t argc, uint8_t* sp, VMExecContext* c, ZKObjectBase* locals,
                       bool ownsLocals, CScriptRef* function) {
    if (script == nullptr) VM_Error(c, "call to non-existent script\n");
    CCode* code = script->code;
    if (VM_Globals().trace) [[unlikely]]
        DebugConsole->Printf("script call = %s\n", script->name);
    VMBuffer* buffer = code->m_byteCode;
    if (buffer->m_handlers == nullptr && !buffer->PrepareDispatch())
        VM_Error(c, "Bad bytecode in %s: %s", code->m_name, buffer->Fault().c_str());
    if (locals == nullptr && VM_LeanCallFits(c, code, buffer, argc, sp)) [[likely]]
        return VM_EnterLean(c, code, buffer, argc, sp);
    const int32_t declared = std::max(code->m_arguments, argc);
    const int32_t padding = (declared - argc) * ARGUMENT_SLOT;
    const int32_t resultEnd = VM_FromTop(c, sp + ARGUMENT_SLOT * argc);
    // Locals live on the stack unless the call brings a struct, or the entry needs none or keeps
    // an Arguments object in its struct; their slots are there either way.
    const bool stackLocals = locals == nullptr &&
                             (code->m_flags & (BYTECODE_FLAG_NO_LOCALS | BYTECODE_FLAG_ARGUMENTS)) == 0;
    const int32_t localBytes = ARGUMENT_SLOT * buffer->m_localCount;
    const int32_t needed = padding + localBytes + int32_t(sizeof(VMCallFrame)) + VM_STACK_MARGIN + 8;
    if (sp - c->stackBase < needed) [[unlikely]]
        sp = VM_GrowStack(sp, c, needed);
    // The arguments move down to make room for the missing ones (and to an 8-byte boundary, which
    // the values need), keeping their tags.
    uint8_t* args = sp - padding;
    if ((reinterpret_cast<uintptr_t>(args) & 7) != 0) args -= 4;
    if (args != sp) {
        std::memmove(args, sp, size_t(ARGUMENT_SLOT) * size_t(argc));
        std::memset(VM_Tag(c, sp), 0, size_t(argc) * 4);
        for (int32_t i = 0; i < argc; ++i) VM_SetTags(c, args + ARGUMENT_SLOT * i, TAG_VALUE, 4);
    }
    for (int32_t i = argc; i < declared; ++i) {
        VM_Store(args + ARGUMENT_SLOT * i, RValue_MakeUndefined());
        VM_SetTags(c, args + ARGUMENT_SLOT * i, TAG_VALUE, 4);
    }
    uint8_t* localsAt = args - localBytes;
    PlaceLocalSlots(c, localsAt, localBytes / ARGUMENT_SLOT, stackLocals);
    // Every field is written: the record is the call's whole state.
    auto* record = reinterpret_cast<VMCallFrame*>(localsAt - sizeof(VMCallFrame));
    record->marker = VM_FRAME_MARKER;
    record->savedPc = c->pc;
    record->savedReserved = c->reserved;
    record->savedArgCount = c->argCount;
    record->savedFramePosition = VM_FromTop(c, c->frame);
    record->savedLocalsBorrowed = c->localsBorrowed;
    record->savedArgsPosition = VM_FromTop(c, reinterpret_cast<uint8_t*>(c->args));
    record->resultEnd = resultEnd;
    record->savedSelf = c->self;
    record->savedOther = c->other;
    record->savedCode = c->code;
    record->savedBuffer = c->buffer;
    record->tryRecord = nullptr;
    record->savedLocals = c->locals;
    record->savedLocalsSerial = c->localsSerial;
    record->savedPrototype = c->self != nullptr ? c->self->m_prototype : nullptr;
    record->savedInstruction = c->instruction;
    record->profiled = 0;
    record->savedLocalSlots = c->localSlots != nullptr ? VM_FromTop(c, reinterpret_cast<uint8_t*>(c->localSlots)) : -1;
    record->savedNext = c->next;
    PushTrace(c, record, code->m_name);
    if (record->trace.depth > qn::SCRIPT_MAX_DEPTH) {
        // The frame is in place: popping it on the way out puts everything back. It has no locals
        // of its own, so the pop must not free the caller's (they were freed twice, once by this
        // pop and once by the caller's).
        c->frame = reinterpret_cast<uint8_t*>(record);
        c->args = reinterpret_cast<RValue*>(args);
        c->argCount = declared;
        c->locals = nullptr;
        c->localSlots = nullptr;
        c->localsBorrowed = 1;
        ++c->depth;
        VM_Error(c, "Script call stack too deep: more than %d nested calls", qn::SCRIPT_MAX_DEPTH);
    }

    VM_EnterCallee(c, code, buffer, record, args, declared);
    VM_Jump(c, code->m_offset);
    if (code->IsConstructor() && c->self != nullptr) [[unlikely]]
        c->self->m_prototype = code->GetStaticStruct();
    CurrentArrayOwner = c->self;
    c->localsSerial = VM_Globals().nextLocalsSerial++;
    c->localSlots = stackLocals ? reinterpret_cast<RValue*>(localsAt) : nullptr;
    if (stackLocals || (code->m_flags & BYTECODE_FLAG_NO_LOCALS) != 0) {
        c->locals = nullptr;
        c->localsBorrowed = 1;
    } else if (locals != nullptr) {
        c->locals = locals;
        c->localsBorrowed = ownsLocals ? 0 : 1;
    } else {
        VM_MakeLocals(c, code->m_locals);
    }
    VM_GiveArgumentsObject(c, function);
    return reinterpret_cast<uint8_t*>(record);
}

namespace {

// The body of a run, inside its scope: VM_Error stops it here.
void RunPrepared(VMExecContext* c, CCode* code, VMBuffer* buffer, RValue* result, ZKObjectBase* locals,
                 int32_t argc, RValue* args) {
    VMGlobals& g = VM_Globals();
    const int32_t count = std::max(code->m_arguments, argc);
    const bool stackLocals = locals == nullptr &&
                             (code->m_flags & (BYTECODE_FLAG_NO_LOCALS | BYTECODE_FLAG_ARGUMENTS)) == 0;
    const int32_t localCount = buffer->m_localCount;
    const int64_t needed = int64_t(count + localCount) * ARGUMENT_SLOT + int64_t(sizeof(VMCallFrame)) + 16 +
                           VM_STACK_MARGIN;
    if (needed > VM_STACK_MAX_BYTES) VM_Error(c, "Too many arguments (%d) for %s", count, c->name);
    VMStack_Acquire(c, int32_t(needed));
    uint8_t* argsAt = VM_StackTop(c) - 16 - ARGUMENT_SLOT * size_t(count);
    PlaceArguments(c, argsAt, count, argc, args);
    uint8_t* localsAt = argsAt - ARGUMENT_SLOT * localCount;
    PlaceLocalSlots(c, localsAt, localCount, stackLocals);
    c->args = reinterpret_cast<RValue*>(argsAt);
    c->argCount = count;
    c->argRecord.slots = c->args;
    c->argRecord.count = count;
    auto* record = reinterpret_cast<VMCallFrame*>(localsAt - sizeof(VMCallFrame));
    std::memset(static_cast<void*>(record), 0, sizeof(VMCallFrame));
    record->marker = VM_FRAME_MARKER;
    record->savedFramePosition = -1;
    record->savedLocalSlots = -1;
    record->savedArgCount = count;
    c->frame = reinterpret_cast<uint8_t*>(record);
    PushTrace(c, record, c->name);
    CurrentArrayOwner = c->self;
    VM_UseBuffer(c, buffer);
    VM_Jump(c, code->m_offset);
    if (locals != nullptr) {
        c->locals = locals;
        c->localsBorrowed = 1;
        c->localsSerial = g.nextLocalsSerial++;
    } else if (stackLocals) {
        c->localSlots = reinterpret_cast<RValue*>(localsAt);
        c->localsSerial = g.nextLocalsSerial++;
    } else if ((code->m_flags & BYTECODE_FLAG_NO_LOCALS) == 0) {
        VM_MakeLocals(c, code->m_locals);
        VM_GiveArgumentsObject(c, nullptr);
    }
    if (record->trace.depth > qn::SCRIPT_MAX_DEPTH)
        VM_Error(c, "Script call stack too deep: more than %d nested calls", qn::SCRIPT_MAX_DEPTH);
    if (UseChecking())
        VM_RunLoop(c, result, false);
    else
        VM_RunThreaded(c, result);
}

}  // namespace

void VM_ExecCode(CCode* code, ZKObjectBase* self, ZKObjectBase* other, RValue* result, ZKObjectBase* locals,
                 int32_t argc, RValue* args) {
    VMGlobals& g = VM_Globals();
    VMBuffer* buffer = code != nullptr ? code->m_byteCode : nullptr;
    if (buffer == nullptr) return;
    if (g.trace) DebugConsole->Printf("script = %s\n", code->m_name != nullptr ? code->m_name : "");
    if (g.listing) VM_ListCode(DebugConsole, buffer);
    if (!buffer->PrepareDispatch()) {
        ReportRefusedCode(code, buffer->Fault());
        return;
    }
    if (argc < 0 || args == nullptr) argc = 0;
    VMExecContext context;
    VMExecContext* c = &context;
    c->self = self;
    c->other = other;
    c->code = code;
    c->name = code->m_name != nullptr ? code->m_name : "";
    c->debugInfo = code->m_debugInfo;
    c->source = code->m_codeText;
    {
        RunScope scope(c);
        try {
            RunPrepared(c, code, buffer, result, locals, argc, args);
        } catch (const VMStopRun& stop) {
            if (stop.context != c) throw;
        }
        // Stopped by an error, the run leaves the caller's arguments as they were.
        if (c->ended) WriteArgumentsBack(c, argc, args);
    }
    Code_ResetStringScratch();
}
