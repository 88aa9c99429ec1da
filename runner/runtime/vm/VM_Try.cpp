// Try records and the interpreter's part of the exception search.
#include "runner/runtime/vm/VM_Try.h"

#include "runner/runtime/errors/Error.h"
#include "runner/runtime/script_objects/Exception.h"
#include "runner/runtime/vm/VM_Internal.h"

namespace {

// The frame a context's try blocks are decided by: its innermost one with a try record; null
// when none has one.
const VMCallFrame* InnermostTryFrame(const VMExecContext* c) {
    if (c->frame == nullptr) return nullptr;
    const auto* f = reinterpret_cast<const VMCallFrame*>(c->frame);
    while (f != nullptr && f->marker == VM_FRAME_MARKER) {
        if (f->tryRecord != nullptr) return f;
        if (f->savedFramePosition < 0) return nullptr;
        f = reinterpret_cast<const VMCallFrame*>(VM_AtFromTop(c, f->savedFramePosition));
    }
    return nullptr;
}

bool TakesException(const VMTryRecord* t) { return t->catchPosition != -1 || t->finallyPosition != -1; }

}  // namespace

void VMTry_Hook(int32_t catchOffset, int32_t finallyOffset) {
    VMGlobals& g = VM_Globals();
    VMExecContext* c = g.current;
    if (c == nullptr || c->frame == nullptr || g.callArguments == nullptr) return;
    VMCallFrame* f = VM_Frame(c);
    if (f->marker != VM_FRAME_MARKER) VM_Error(c, "Stack corruption: a call frame lost its marker");
    auto* t = new VMTryRecord{};
    t->previous = f->tryRecord;
    t->savedSelf = c->self;
    t->savedOther = c->other;
    // The statement after the hook's call begins where its two arguments and its popped result
    // ended. Positions are kept from the top of the block, which growth does not move.
    t->stackPosition = VM_FromTop(c, g.callArguments) - 32;
    t->catchPosition = catchOffset;
    t->finallyPosition = finallyOffset;
    t->argCount = c->argCount;
    t->argOffset = VM_FromTop(c, reinterpret_cast<uint8_t*>(c->args));
    f->tryRecord = t;
}

void VMTry_Unhook() {
    VMGlobals& g = VM_Globals();
    VMExecContext* c = g.current;
    if (c == nullptr || c->frame == nullptr || g.callArguments == nullptr) return;
    VMCallFrame* f = VM_Frame(c);
    VMTryRecord* t = f->tryRecord;
    if (t == nullptr) return;
    c->self = t->savedSelf;
    c->other = t->savedOther;
    f->tryRecord = t->previous;
    delete t;
}

bool VMTry_HasHandler(const VMExecContext* c) {
    const VMCallFrame* f = InnermostTryFrame(c);
    return f != nullptr && TakesException(f->tryRecord);
}

bool VMTry_Unwind(VMExecContext* c) {
    if (!VMTry_HasHandler(c)) return false;
    while (VM_Frame(c)->tryRecord == nullptr) VM_PopFrame(c->stackBase, c);
    VMTryRecord* t = VM_Frame(c)->tryRecord;
    VMGlobals& g = VM_Globals();
    // Each position takes one exception: one raised inside the catch goes to the finally, one
    // raised there goes outwards, instead of landing in the same handler again for ever.
    int32_t* taken = t->catchPosition != -1 ? &t->catchPosition : &t->finallyPosition;
    const int32_t position = *taken;
    *taken = -1;
    VM_Jump(c, position);
    g.unwinding = true;
    g.catching = c;
    g.catchStackPosition = t->stackPosition;
    g.catchArgCount = t->argCount;
    g.catchArgOffset = t->argOffset;
    g.catchSelf = t->savedSelf;
    g.catchOther = t->savedOther;
    return true;
}

bool VM_TryActive() {
    for (const VMExecContext* c = VM_Globals().current; c != nullptr; c = c->caller)
        if (VMTry_HasHandler(c)) return true;
    return false;
}
