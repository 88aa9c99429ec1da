#include "runner/startup/CrashHandler.h"

#include <csignal>
#include <cstdint>
#include <cstring>
#include <unistd.h>

#include "runner/runtime/errors/CrashDump.h"
#include "runner/runtime/errors/StackTrace.h"

namespace {
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// The report writer keeps several path-sized line buffers on this stack, and sanitizer builds
// pad every frame: 64 KiB overflowed under AddressSanitizer.
constexpr size_t ALTERNATE_STACK_BYTES = 256 * 1024;
constexpr int CRASH_EXIT_CODE = 1;

alignas(16) char g_alternateStack[ALTERNATE_STACK_BYTES];
bool g_writeDump = true;

// Everything below runs inside the signal handler: write(2) on fixed buffers only.
void Say(const char* text) {
    size_t length = std::strlen(text);
    while (length > 0) {
        const ssize_t n = write(STDOUT_FILENO, text, length);
        if (n <= 0) return;
        text += n;
        length -= size_t(n);
    }
}

void SayNumber(uint64_t value, unsigned base, int minDigits) {
    static const char digits[] = "0123456789abcdef";
    char reversed[24];
    int count = 0;
    do {
        reversed[count++] = digits[value % base];
        value /= base;
    } while (value != 0 && count < 24);
    while (count < minDigits) reversed[count++] = '0';
    char text[26];
    int at = 0;
    while (count > 0) text[at++] = reversed[--count];
    text[at] = '\0';
    Say(text);
}

void SayFrame(const StackTraceFrame* frame) {
    Say(frame->name != nullptr ? frame->name : "unknown");
    if (frame->line >= 0) {
        Say(" (line ");
        SayNumber(uint64_t(frame->line), 10, 1);
        Say(")");
    }
    Say("\n");
}

void OnCrashSignal(int signalNumber, siginfo_t* info, void*) {
    Say("\n");
    Say("Exception detected during headless!\n");
    Say("QNL stack frame is!\n");
    for (const StackTraceFrame* frame = StackTrace_Head(); frame != nullptr; frame = StackTrace_Caller(frame))
        SayFrame(frame);
    if (const StackTraceFrame* running = StackTrace_Head()) {
        Say("Failing function is\n");
        Say(running->name != nullptr ? running->name : "unknown");
        Say("\n");
    }
    // Only a fault the kernel raised names an address; a sent signal's fields hold the sender.
    void* address = info != nullptr && info->si_code > 0 ? info->si_addr : nullptr;
    if (g_writeDump) {
        CrashDumpSignal crash{signalNumber, address};
        CrashDump_WriteFromSignal(&crash);
    }
    // The signal number stands for the exception code.
    Say("Exception happened code=");
    SayNumber(uint64_t(uint32_t(signalNumber)), 16, 8);
    Say(" address=");
    if (address == nullptr) {
        Say("(nil)");
    } else {
        Say("0x");
        SayNumber(uint64_t(reinterpret_cast<uintptr_t>(address)), 16, 1);
    }
    Say("\n");
    _exit(CRASH_EXIT_CODE);
}
}  // namespace

void CrashHandler_Install(bool writeDump) {
    g_writeDump = writeDump;
    // Whatever the handler needs that could allocate or lock is made now, while the heap is sound.
    if (writeDump) CrashDump_Prepare();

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
