// The script call stack as error reports and debug_get_callstack see it: every compiled script and
// event function pushes a frame on entry and pops it on exit, exceptions included.
#pragma once

#include <cstdint>

struct ScriptArguments;

struct StackTraceFrame {
    StackTraceFrame* next;  // the caller's frame, null at the outermost one
    const char* name;       // the compiled function's name, e.g. "qnl_Script_CarControl"
    int32_t line;           // the current line; negative when unknown
    int32_t depth = 1;      // frames open, this one included (the caller's depth + 1)
    // The arguments of the function the frame runs, for the `argument` built-ins: null when it
    // opened none. Kept on the frame so that a call pays nothing for them until one is read. A
    // frame that names a built-in or method call rather than a function body has its caller's.
    ScriptArguments* arguments = nullptr;
};

// The innermost frame; null while no script code runs.
inline StackTraceFrame* StackTraceHead = nullptr;

inline StackTraceFrame* StackTrace_Head() { return StackTraceHead; }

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
        : m_frame{StackTraceHead, name, line, 1, StackTraceHead != nullptr ? StackTraceHead->arguments : nullptr} {
        StackTraceHead = &m_frame;
    }
    ~StackTraceScope() { StackTraceHead = m_frame.next; }
    StackTraceScope(const StackTraceScope&) = delete;
    StackTraceScope& operator=(const StackTraceScope&) = delete;

    void SetLine(int32_t line) { m_frame.line = line; }

private:
    StackTraceFrame m_frame;
};
