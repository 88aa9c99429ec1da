// What the debugger link asks of the interpreter, and what the interpreter asks of it: stepping,
// pausing, keeping the link alive during long scripts, and the breakpoint table.
//
// The debugger link (a higher floor) fills this record while it is attached. Until then every
// field is neutral: no pause is requested, no step runs, no breakpoint is listed, and a breakpoint
// word met anyway pauses nothing and runs the instruction it stands for. Main thread only.
#pragma once

#include <cstdint>

class VMBuffer;

constexpr int32_t VM_STEP_INTO = 0;
constexpr int32_t VM_STEP_OVER = 1;
constexpr int32_t VM_STEP_OUT = 2;

// How often a long script gives the debugger its per-frame service.
constexpr uint32_t VM_DEBUGGER_SERVICE_INSTRUCTIONS = 20000;
constexpr int64_t VM_DEBUGGER_SERVICE_MICROSECONDS = 500000;

// A breakpoint: the code it sits in, its offset, the word it replaced, and its condition (bytecode
// the debugger evaluates; null for none).
struct VMBreakpoint {
    VMBuffer* buffer;
    int32_t offset;
    uint32_t savedWord;
    bool hasCondition;
};

struct VMDebuggerState {
    bool pauseRequested = false;
    int32_t stepMode = -1;  // -1 none, else VM_STEP_*
    const char* stepSource = nullptr;
    int32_t stepLine = -1;
    int32_t stepDepth = 0;
    bool keepAlive = false;
    int64_t lastService = 0;
    bool suspended = false;  // breakpoints are not written back after a pause
    // The debugger's per-frame service; its pause loop; its evaluation of a condition (true when
    // it failed or gave more than 0.5). Null: nothing to do, and a condition counts as met.
    void (*service)() = nullptr;
    void (*pauseLoop)() = nullptr;
    bool (*conditionMet)(const VMBreakpoint& breakpoint) = nullptr;
    // The breakpoints; null and 0 when none are set.
    VMBreakpoint* breakpoints = nullptr;
    int32_t breakpointCount = 0;
};

VMDebuggerState& VMDebugger_State();
// The pause happened: the request and the step are done.
void VMDebugger_ClearRequests();

// ---- what the debugger link reads of the running interpreter ----
class DebugWriter;
class ZKObjectBase;
struct RValue;

// The innermost running context as the debugger shows it; false when no bytecode runs.
struct VMDebugFrame {
    const uint8_t* code;  // the running code block: breakpoint addresses are code + offset
    int32_t pc;           // the offset of the instruction being executed
    int32_t line;         // its source line, -1 without line information
    ZKObjectBase* self;
    ZKObjectBase* other;
    ZKObjectBase* locals;
};
bool VMDebugger_CurrentFrame(VMDebugFrame* frame);

// A step of that mode from where the innermost context stands (from nowhere when none runs).
void VMDebugger_RequestStep(int32_t mode);

// The call-stack section: without full, u32 0xFFFFFFFF; with it, the current arguments, then a
// counted list of frames (code block, pc, self, other, arguments, locals), innermost first per
// context, at most 100 records of each context.
void Debug_WriteCallStack(DebugWriter& out, bool full);

// Runs linked expression code (its push.ds texts in strings) with self and other of the innermost
// context, or of fallback when none runs, stepping off, errors caught; false when it raised one.
bool VM_RunDebugExpression(uint8_t* code, int32_t size, const char* const* strings, int32_t stringCount,
                           ZKObjectBase* fallback, RValue* result);
