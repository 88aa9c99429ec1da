// Try blocks of bytecode: the try records that "@@try_hook@@" and "@@try_unhook@@" keep on call
// frames, and the search that unwinds a context to the one that takes an exception.
#pragma once

#include <cstdint>

struct VMExecContext;

// "@@try_hook@@" (catch offset, finally offset; -1 none) on the running function's frame;
// nothing when no bytecode called it.
void VMTry_Hook(int32_t catchOffset, int32_t finallyOffset);
// "@@try_unhook@@": the newest try record of the running function goes, and self and other are
// the ones it saved.
void VMTry_Unhook();
// True when the innermost frame of the context that holds a try record names a catch or finally.
bool VMTry_HasHandler(const VMExecContext* context);
// Pops frames to the one whose try record takes the exception and makes its catch (else finally)
// the next instruction; the loop delivers the pending value there. False when none takes it.
bool VMTry_Unwind(VMExecContext* context);
