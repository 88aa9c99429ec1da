// The bytecode interpreter: runs the code entries that carry bytecode instead of a compiled
// function (Code_Entry.h), and the code the debugger link sends for evaluation.
//
// A top-level run makes an execution context on the native stack with a value stack of its own;
// script-to-script calls inside it push call frames on that stack, and a run started from inside
// another (a built-in that runs code) starts a new context, chained to the one it interrupts.
// Errors in bytecode are script errors: inside a try block of either kind (bytecode or compiled)
// they are thrown there; otherwise they are shown, the game ends with exit code -1 and the run
// stops. Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>

#include "runner/runtime/values/RValue.h"

class CCode;
class ZKObjectBase;
class VMBuffer;
class TConsole;
struct VMExecContext;

// Installs the interpreter into the runtime: the bytecode call of function objects, the exception
// search, the try-block query and the stack-trace line refresh. Idempotent; start-up and the
// kit's start call it.
void VM_Install();

// Runs a code entry that has bytecode with (self, other), the locals struct (borrowed; null makes
// one for the run) and the arguments; the returned value goes into result (may be null). The
// first argc values are read and, unless the run ended by an exception, written back, so that
// writes to arguments inside the run are seen by the caller.
void VM_ExecCode(CCode* code, ZKObjectBase* self, ZKObjectBase* other, RValue* result, ZKObjectBase* locals,
                 int32_t argc, RValue* args);

// The two dispatch loops over a prepared context: the threaded loop (handlers resolved once per
// code block) and the checking loop (handlers taken from the opcode table word by word, with the
// debugger's stepping and pausing). freeOwnedLocals: the checking loop frees a locals struct the
// context owns at the end.
void VM_RunThreaded(VMExecContext* context, RValue* result);
void VM_RunLoop(VMExecContext* context, RValue* result, bool freeOwnedLocals);

// True while any call frame of any running context holds a try record with a catch or finally.
bool VM_TryActive();

// The interpreter's run-time error (printf-style): suppressed, it only sets the error flag and
// stops the run; inside a try block it is thrown there; otherwise it is shown as fatal (exit code
// -1) and the run stops. Never returns.
[[noreturn]] void VM_Error(VMExecContext* context, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---- switches ----
// "script = %s" for every run and "script call = %s" for every call, on the debug console
// (-trace, or key "Trace" of section "DEFAULT" of the options file).
void VM_SetTrace(bool on);
bool VM_Trace();
// The instruction listing of each entry before it runs, on the debug console (no setting turns it
// on: tests and a debugging session do).
void VM_SetListing(bool on);
bool VM_Listing();
// Ignoring bad references ("VMBadRefsIgnore" / "VMBadRefsCrash" of debug_event): a read of an
// undefined target then gives undefined instead of an error.
void VM_SetBadRefsIgnored(bool on);
bool VM_BadRefsIgnored();
// Which loop runs entries: the checking loop when a debugger is attached, the threaded loop
// otherwise. Tests force either.
enum class VMLoopChoice { Automatic, Threaded, Checking };
void VM_SetLoopChoice(VMLoopChoice choice);

// ---- counters (tests, the debug overlay) ----
uint64_t VM_BranchCount();
uint64_t VM_ReturnCount();
// Stack blocks the pool holds free, and the blocks it has made.
int32_t VM_StackPoolFree();
int32_t VM_StackPoolMade();
// How many times a stack has moved to a larger block since the program started.
int32_t VM_StackMoves();

// The innermost running context; null when no bytecode runs.
VMExecContext* VM_CurrentContext();

// ---- the older bytecode ----
// Rewrites the words of older-version code in place to the current opcode numbers (the data-file
// reader does it before any code entry is made). size is in bytes; a trailing part word is left.
void VM_RemapOldBytecode(uint8_t* code, int32_t size);

// Puts the interpreter's global state back to its start (tests share one process).
void VM_ResetForTest();
// Sets the branch counter, so that a harness knows after how many branches the next pump comes.
void VM_SetBranchCountForTest(uint64_t count);
