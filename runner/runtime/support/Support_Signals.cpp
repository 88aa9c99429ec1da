#include "runner/runtime/support/Support_Signals.h"

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {
constexpr pid_t NO_PROGRAM = -1;
constexpr pid_t PROGRAM_STARTING = 0;

std::atomic<bool> g_requested{false};
std::atomic<int> g_modalDepth{0};
std::atomic<pid_t> g_modalProgram{NO_PROGRAM};
// The signal that is to end the process once the starting program's id is known; 0 for none.
std::atomic<int> g_endOnceStarted{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<pid_t>::is_always_lock_free,
              "the handler may only touch lock-free state");

// A hang-up ends the game as a termination does, so that what its end writes (highscores, ini files,
// a kept sign-in) is not lost with the terminal.
constexpr int TERMINATION_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void EndNow(int signalNumber) {
    const pid_t program = g_modalProgram.load();
    if (program > 0) kill(program, SIGTERM);
    // The default action, taken once this handler returns and the signal is unblocked: the parent
    // sees that the signal ended us.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signalNumber, &fallback, nullptr);
    raise(signalNumber);
}

// The handler may run on any thread, also while the main thread is starting a dialog's program.
// It notes the signal before it reads the program, and SetProgram stores the program before it
// reads the note: one of the two sees the other, so the program is always ended.
void OnTermination(int signalNumber) {
    const bool again = g_requested.exchange(true);
    if (!again && g_modalDepth.load() == 0) return;
    g_endOnceStarted = signalNumber;
    if (g_modalProgram.load() == PROGRAM_STARTING) return;
    EndNow(signalNumber);
}
}  // namespace

void Signals_InstallProcessHandlers() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);

    // Restarted system calls: code that waits (sockets, pipes, sleeps) need not expect EINTR.
    struct sigaction request {};
    request.sa_handler = OnTermination;
    request.sa_flags = SA_RESTART;
    sigemptyset(&request.sa_mask);
    for (int signalNumber : TERMINATION_SIGNALS) sigaction(signalNumber, &request, nullptr);
}

bool Signals_TerminationRequested() { return g_requested.load(); }

namespace {
// The "TracerPid:" line of /proc/self/status: the process that traces us, 0 for none.
bool Traced() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return false;
    char line[256];
    long tracer = 0;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "TracerPid: %ld", &tracer) == 1) break;
    std::fclose(status);
    return tracer > 0;
}
}  // namespace

bool Signals_BreakIntoDebugger() {
    if (!Traced()) return false;
    raise(SIGTRAP);
    return true;
}

Signals_ModalWait::Signals_ModalWait() : m_outerProgram(g_modalProgram.exchange(NO_PROGRAM)) { ++g_modalDepth; }

Signals_ModalWait::~Signals_ModalWait() {
    g_modalProgram = m_outerProgram;
    --g_modalDepth;
}

void Signals_ModalWait::ProgramStarting() { g_modalProgram = PROGRAM_STARTING; }

void Signals_ModalWait::SetProgram(pid_t program) {
    g_modalProgram = program > 0 ? program : NO_PROGRAM;
    if (const int signalNumber = g_endOnceStarted.load()) EndNow(signalNumber);
}
