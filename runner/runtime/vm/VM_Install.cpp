// The interpreter's seams into the rest of the runtime, its switches and counters.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runner/runtime/code/Code_Bytecode.h"
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/code/Script_Names.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/script_objects/Exception.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/support/Profiler.h"
#include "runner/runtime/vm/VM_Debugger.h"
#include "runner/runtime/vm/VM_Internal.h"
#include "runner/runtime/vm/VM_Listing.h"
#include "runner/runtime/vm/VM_Try.h"

namespace {

// A function object over a bytecode script, called from native code. Its locals link to the scope
// the function was made in, and hold the call's Arguments object when the entry asks for one.
void CallFunctionObject(CScriptRef* function, ZKObjectBase* self, ZKObjectBase* other, RValue* result, int32_t argc,
                        RValue* args) {
    CScript* script = function->m_callScript;
    if (script == nullptr || script->code == nullptr || !script->code->HasBytecode()) return;
    CCode* code = script->code;
    // A function made nowhere in particular, whose entry keeps nothing in its locals: the run keeps
    // them on its stack.
    const bool scoped = RValue_Kind(&function->m_outerScope) == VALUE_OBJECT;
    if (!scoped && (code->m_flags & (BYTECODE_FLAG_ARGUMENTS | BYTECODE_FLAG_KEEPS_LOCALS)) == 0) {
        GCTempRootScope selfRoot(self);
        const ProfileSection section(PROFILE_KIND_CODE, uint32_t(code->m_index));
        VM_ExecCode(code, self, other, result, nullptr, argc, args);
        return;
    }
    ZKObjectBase* locals = VM_NewLocals(code->m_locals);
    if (scoped) locals->m_prototype = function->m_outerScope.pObj;
    {
        GCTempRootScope selfRoot(self);
        GCTempRootScope localsRoot(locals);
        if ((code->m_flags & BYTECODE_FLAG_ARGUMENTS) != 0)
            VM_PutArgumentsObject(locals, function, argc > 0 && args != nullptr ? argc : 0, args);
        const ProfileSection section(PROFILE_KIND_CODE, uint32_t(code->m_index));
        VM_ExecCode(code, self, other, result, locals, argc, args);
    }
    // A function made inside this call may still hold locals that carry an Arguments object or
    // that the entry keeps; the others go now.
    if ((code->m_flags & (BYTECODE_FLAG_ARGUMENTS | BYTECODE_FLAG_KEEPS_LOCALS)) == 0) locals->ReleaseNow(true);
}

// The search of a throw inside bytecode: this context's try blocks first. A handler further out
// (an outer run's, or a compiled try block) gets the value as a native exception, which carries it
// through whatever native code lies between.
bool SearchHandler() {
    VMExecContext* c = VM_Globals().current;
    if (c == nullptr) return false;
    if (VMTry_Unwind(c)) return true;
    if (!Error_InTryBlock()) return false;
    RValue value;
    RValue_InitCopy(&value, Exception_PendingValue());
    HeldValue held(value);
    Exception_FinishCatch();
    throw ZKQNLException_FromValue(value);
}

// Each frame's line is its current instruction's, looked up only when someone reads the chain.
void RefreshLines() {
    for (VMExecContext* c = VM_Globals().current; c != nullptr; c = c->caller) {
        if (c->frame == nullptr) continue;
        auto* f = VM_Frame(c);
        f->trace.line = VM_LineOf(c->debugInfo, c->source, c->instruction);
        while (f->marker == VM_FRAME_MARKER && f->savedFramePosition >= 0) {
            auto* caller = reinterpret_cast<VMCallFrame*>(VM_AtFromTop(c, f->savedFramePosition));
            caller->trace.line = VM_LineOf(f->savedCode->m_debugInfo, f->savedCode->m_codeText, f->savedInstruction);
            f = caller;
        }
    }
}

// The number at the end of an object event's entry name ("qnl_Object_obj_Step_2" -> 2).
int32_t ActionNumber(const char* name) {
    if (!Script_NameStartsWith(name, OBJECT_EVENT_NAME_PREFIX)) return 1;
    const char* end = name + std::strlen(name);
    const char* digits = end;
    while (digits > name && digits[-1] >= '0' && digits[-1] <= '9') --digits;
    return digits < end ? std::atoi(digits) : 1;
}

// The innermost frame is the one the running instruction, a call of a built-in, opened: what the
// built-in reports happened on that instruction's line.
bool InnermostIsOwnBuiltinCall(const VMExecContext* c) {
    const StackTraceFrame* head = StackTraceHead;
    if (head == nullptr || head->next != &VM_Frame(c)->trace || c->bytes == nullptr) return false;
    if (c->instruction < 0 || c->instruction + 8 > c->codeSize) return false;
    const uint32_t word = VM_Load<uint32_t>(c->bytes + c->instruction);
    if (vmfmt::Opcode(word) != vmfmt::OP_CALL || !vmfmt::HasOperand(word)) return false;
    const char* name = nullptr;
    Function_GetRow(VM_Load<int32_t>(c->bytes + c->instruction + 4), &name, nullptr, nullptr);
    return name != nullptr && head->name != nullptr && std::strcmp(name, head->name) == 0;
}

bool InterpretedPlace(ErrorInterpretedPlace* place) {
    VMExecContext* c = VM_Globals().current;
    if (c == nullptr || c->frame == nullptr) return false;
    if (StackTraceHead != &VM_Frame(c)->trace && !InnermostIsOwnBuiltinCall(c)) return false;
    char where[512];
    const int32_t line = VM_LineOf(c->debugInfo, c->source, c->instruction);
    if (line >= 0) {
        std::snprintf(where, sizeof where, " at %s (line %d) - %s\n", c->name, line,
                      SourceLines_LineText(SourceLines_FindEntry(c->debugInfo, c->instruction), c->source));
    } else {
        std::snprintf(where, sizeof where, "at %s\n", c->name);
    }
    place->where = where;
    place->actionNumber = ActionNumber(c->name);
    return true;
}

}  // namespace

void VM_Install() {
    Function_SetBytecodeCall(CallFunctionObject);
    Exception_SetHandlerSearch(SearchHandler);
    Error_SetTryQuery(VM_TryActive);
    Error_SetInterpreterWhere(InterpretedPlace);
    StackTraceLineRefresh = RefreshLines;
}

void VM_SetTrace(bool on) { VM_Globals().trace = on; }
bool VM_Trace() { return VM_Globals().trace; }
void VM_SetListing(bool on) { VM_Globals().listing = on; }
bool VM_Listing() { return VM_Globals().listing; }
void VM_SetBadRefsIgnored(bool on) { VM_Globals().badRefsIgnored = on; }
bool VM_BadRefsIgnored() { return VM_Globals().badRefsIgnored; }
void VM_SetLoopChoice(VMLoopChoice choice) { VM_Globals().loop = choice; }
uint64_t VM_BranchCount() { return VM_Globals().branches; }
void VM_SetBranchCountForTest(uint64_t count) { VM_Globals().branches = count; }
uint64_t VM_ReturnCount() { return VM_Globals().returns; }

VMDebuggerState& VMDebugger_State() {
    static VMDebuggerState state;
    return state;
}

void VMDebugger_ClearRequests() {
    VMDebuggerState& d = VMDebugger_State();
    d.pauseRequested = false;
    d.stepMode = -1;
}

void VM_RemapOldBytecode(uint8_t* code, int32_t size) {
    int32_t at = 0;
    while (at + 4 <= size) {
        const uint32_t old = VM_Load<uint32_t>(code + at);
        const uint32_t oldByte = old >> 24;
        const uint32_t slot = vmfmt::OLD_SLOT_REMAP[oldByte & 31];
        uint32_t word = (old & 0x00FFFFFFu) | ((oldByte & 0xE0u) | slot) << 24;
        // The six old comparisons carry their kind in the opcode: it moves to bits 8-15.
        if (slot == vmfmt::SLOT_SET && (oldByte & 31) >= 0x11 && (oldByte & 31) <= 0x16)
            word = (word & ~0xFF00u) | ((oldByte & 31) - 0x10) << 8;
        VM_Store(code + at, word);
        at += 4 + vmfmt::WordOperandSize(old);
    }
}

void VM_ResetForTest() {
    VMGlobals& g = VM_Globals();
    RValue_Free(&g.arrayReference);
    RValue_Free(&g.savedArrayReference);
    g = VMGlobals();
    VMDebugger_State() = VMDebuggerState();
}
