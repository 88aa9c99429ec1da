#include "runner/startup/CrashHandler.h"

#include <csignal>

#include "runner/runtime/errors/CrashDump.h"

namespace {
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// The report writer keeps several path-sized line buffers on this stack, and sanitizer builds
// pad every frame: 64 KiB overflowed under AddressSanitizer.
constexpr size_t ALTERNATE_STACK_BYTES = 256 * 1024;

alignas(16) char g_alternateStack[ALTERNATE_STACK_BYTES];

void OnCrashSignal(int signalNumber, siginfo_t* info, void*) {
    CrashDumpSignal crash{signalNumber, info ? info->si_addr : nullptr};
    CrashDump_WriteFromSignal(&crash);
    // The handler was reset on entry: the signal, raised again, ends the process once we return
    // (a fault also repeats when its instruction runs again).
    raise(signalNumber);
}
}  // namespace

void CrashHandler_Install() {
    // Whatever the handler needs that could allocate or lock is made now, while the heap is sound.
    CrashDump_Prepare();

    stack_t alternate{};
    alternate.ss_sp = g_alternateStack;
    alternate.ss_size = sizeof g_alternateStack;
    sigaltstack(&alternate, nullptr);

    struct sigaction action {};
    action.sa_sigaction = OnCrashSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : CRASH_SIGNALS) sigaction(signalNumber, &action, nullptr);
}
