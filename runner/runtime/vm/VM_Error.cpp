// The interpreter's run-time error.
//
// A bad instruction cannot be stepped over, so VM_Error never returns: the run it happened in stops
// (VMStopRun, caught where the run began, which releases what the run held). Inside a try block
// the error is a script exception instead, which that block catches.
#include <cstdarg>
#include <cstdio>

#include "runner/runtime/errors/Error.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/vm/VM_Internal.h"

namespace {
// The process's exit code after an interpreter error nobody caught.
constexpr int32_t VM_ERROR_EXIT_CODE = -1;
constexpr size_t VM_ERROR_BYTES = 1024;
}  // namespace

void VM_Error(VMExecContext* c, const char* format, ...) {
    char text[VM_ERROR_BYTES];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (Error_IsSuppressed()) {
        // Under the suppression switch the report only sets the flag the caller reads.
        Error_Report("%s", text);
        throw VMStopRun{c};
    }
    // Inside a try block this throws the error there.
    Error_Show(text, true, false);
    Runtime_Hooks().setExitCode(VM_ERROR_EXIT_CODE);
    throw VMStopRun{c};
}
