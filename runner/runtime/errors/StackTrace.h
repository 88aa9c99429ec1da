// The script call stack as error reports and debug_get_callstack see it: every compiled script and
// event function pushes a frame on entry and pops it on exit, exceptions included.
#pragma once

#include <cstdint>

struct StackTraceFrame {
    StackTraceFrame* next;  // the caller's frame, null at the outermost one
    const char* name;       // the compiled function's name, e.g. "qnl_Script_CarControl"
    int32_t line;           // the current line; negative when unknown
    int32_t depth = 1;      // frames open, this one included (the caller's depth + 1)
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
    explicit StackTraceScope(const char* name, int32_t line = 0) : m_frame{StackTraceHead, name, line} {
        StackTraceHead = &m_frame;
    }
    ~StackTraceScope() { StackTraceHead = m_frame.next; }
    StackTraceScope(const StackTraceScope&) = delete;
    StackTraceScope& operator=(const StackTraceScope&) = delete;

    void SetLine(int32_t line) { m_frame.line = line; }

private:
    StackTraceFrame m_frame;
};
