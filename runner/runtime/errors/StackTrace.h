// The script call stack as error reports and debug_get_callstack see it: every compiled script and
// event function pushes a frame on entry and pops it on exit, exceptions included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct RValue;

// How an argument record (below) reaches its values.
enum ScriptArgumentsForm : int32_t {
    ARGUMENTS_PASSED = 0,    // values: the caller's pointers
    ARGUMENTS_COPIED = 1,    // values: pointers to copies of the record's own (made by a write)
    ARGUMENTS_SLOTS = 2,     // slots: an interpreted function's own slots, used in place
    ARGUMENTS_BORROWED = 3,  // borrowed: another record is the one that counts (null: none)
};

// The arguments of a running function, for the `argument` built-ins (Script_Arguments.h).
struct ScriptArguments {
    int32_t count = 0;
    ScriptArgumentsForm form = ARGUMENTS_PASSED;
    union {
        RValue** values = nullptr;
        RValue* slots;
        ScriptArguments* borrowed;
    };
};

struct StackTraceFrame {
    StackTraceFrame* next;  // the caller's frame; the root (below) under the outermost one
    const char* name;       // the compiled function's name, e.g. "qnl_Script_CarControl"
    int32_t line;           // the current line; negative when unknown
    // Frames open, this one included (the caller's depth + 1), in STACK_TRACE_DEPTH_BITS; the
    // marks above them are a compiled function's (StackTraceOwnerFrame).
    int32_t depth = 1;
    // The arguments of the function the frame runs. They live in the frame itself, so a compiled
    // function writes its count and values and links nothing. A frame that names a built-in or
    // method call rather than a function body, and an interpreted call (whose run keeps the
    // record), borrow theirs.
    ScriptArguments arguments;
};

// The frame under every chain, of depth 0: it names nothing and is never shown. The chain always
// has a head, so opening a frame reads the caller's depth without testing for none.
inline StackTraceFrame StackTraceRoot{nullptr, nullptr, -1, 0, {}};

// The innermost frame; the root while no script code runs.
inline StackTraceFrame* StackTraceHead = &StackTraceRoot;

// The innermost frame that script code opened; null while none runs.
inline StackTraceFrame* StackTrace_Head() { return StackTraceHead != &StackTraceRoot ? StackTraceHead : nullptr; }
// The frame that called this one; null at the outermost one. Every walk of the chain goes by it,
// so none reaches the root.
inline StackTraceFrame* StackTrace_Caller(const StackTraceFrame* frame) {
    return frame->next != &StackTraceRoot ? frame->next : nullptr;
}

// A compiled function's frame (qn::Frame's record): the trace frame, and the array owner that was
// current when the function began, kept only once something changed the owner (marked in the
// depth word), so that the usual call neither saves the owner nor reads it back on exit.
struct StackTraceOwnerFrame {
    StackTraceFrame trace;
    void* savedOwner;  // read only under STACK_TRACE_OWNER_SAVED
};
constexpr int32_t STACK_TRACE_DEPTH_BITS = 0x0fffffff;
constexpr int32_t STACK_TRACE_ARGUMENTS_COPIED = 0x10000000;  // its exit releases the argument copies
constexpr int32_t STACK_TRACE_COMPILED = 0x20000000;          // the frame is a StackTraceOwnerFrame
constexpr int32_t STACK_TRACE_OWNER_SAVED = 0x40000000;       // its exit puts savedOwner back

// The depth of a frame opened now: the caller's + 1, so 1 at the outermost. Every kind of frame
// (compiled functions, built-ins and method calls, interpreted calls) counts, so the depth limit
// holds whatever the recursion runs through.
inline int32_t StackTrace_Depth(const StackTraceFrame* frame) { return frame->depth & STACK_TRACE_DEPTH_BITS; }
inline int32_t StackTrace_NextDepth() { return StackTrace_Depth(StackTraceHead) + 1; }

// Called before code changes the array owner for the rest of the running function, without putting
// it back itself (@@array_set_owner@@): a compiled function's frame that kept no owner keeps the
// current one now, which is the one it began with, and puts it back on exit. Other frames put the
// owner back by themselves (the interpreter's run) or never run code that changes it.
inline void StackTrace_KeepOwnerForExit(void* current) {
    StackTraceFrame* head = StackTraceHead;
    if ((head->depth & (STACK_TRACE_COMPILED | STACK_TRACE_OWNER_SAVED)) != STACK_TRACE_COMPILED) return;
    reinterpret_cast<StackTraceOwnerFrame*>(head)->savedOwner = current;
    head->depth |= STACK_TRACE_OWNER_SAVED;
}

// Called when a write through `argument` gave the record `a` copies of its own: the compiled
// function's frame that holds the record releases them on exit. The mark sits beside the owner's
// in the depth word, so the usual exit tests both with one read. A record outside any open frame
// is left unmarked; the frames searched are the few a borrowing call puts above the record's own.
inline void StackTrace_MarkArgumentsCopied(const ScriptArguments* a) {
    for (StackTraceFrame* frame = StackTraceHead; frame != &StackTraceRoot; frame = frame->next) {
        if (&frame->arguments != a) continue;
        if (frame->depth & STACK_TRACE_COMPILED) frame->depth |= STACK_TRACE_ARGUMENTS_COPIED;
        return;
    }
}

// The record that holds the running function's arguments: the innermost frame's own, or the one
// it borrows; null outside script code.
inline ScriptArguments* StackTrace_CurrentArguments() {
    if (StackTraceHead == &StackTraceRoot) return nullptr;
    ScriptArguments* own = &StackTraceHead->arguments;
    return own->form == ARGUMENTS_BORROWED ? own->borrowed : own;
}
// Makes the record one of values passed. The count and the form go as one 8-byte write, which
// replaces the frame's first write of both instead of following it.
inline void StackTrace_SetPassedArguments(ScriptArguments* a, int32_t count, RValue** values) {
    static_assert(offsetof(ScriptArguments, form) == offsetof(ScriptArguments, count) + 4);
    const uint64_t countAndForm = uint64_t(uint32_t(count)) | (uint64_t(ARGUMENTS_PASSED) << 32);
    std::memcpy(&a->count, &countAndForm, sizeof countAndForm);
    a->values = values;
}
// A record that stands for another one.
inline ScriptArguments StackTrace_BorrowedArguments(ScriptArguments* from) {
    ScriptArguments borrowed;
    borrowed.form = ARGUMENTS_BORROWED;
    borrowed.borrowed = from;
    return borrowed;
}

// The interpreter keeps the lines of its frames only as instruction offsets; it fills them in
// before anything reads the chain. Null while no interpreter is installed.
inline void (*StackTraceLineRefresh)() = nullptr;
inline void StackTrace_RefreshLines() {
    if (StackTraceLineRefresh != nullptr) StackTraceLineRefresh();
}

// Pushes a frame for the scope's extent; compiled code sets the line as it goes.
class StackTraceScope {
public:
    explicit StackTraceScope(const char* name, int32_t line = 0)
        : m_frame{StackTraceHead, name, line, StackTrace_NextDepth(),
                  StackTrace_BorrowedArguments(StackTrace_CurrentArguments())} {
        StackTraceHead = &m_frame;
    }
    ~StackTraceScope() { StackTraceHead = m_frame.next; }
    StackTraceScope(const StackTraceScope&) = delete;
    StackTraceScope& operator=(const StackTraceScope&) = delete;

    void SetLine(int32_t line) { m_frame.line = line; }

private:
    StackTraceFrame m_frame;
};
