// The process's own signals: broken pipes and the three requests to stop, SIGINT, SIGTERM and SIGHUP
// (the terminal the game was started from was closed).
//
// The program's entry point installs the handlers before anything else runs (tests that run passes
// inside their own process leave the process's signals alone). From then on:
// - SIGPIPE is ignored. A peer that closes while the runner writes to it (a socket, a TLS stream, a
//   dialog program's pipe) makes that write fail with EPIPE; it does not end the process.
// - The first SIGINT, SIGTERM or SIGHUP is a request: Signals_TerminationRequested turns true, the window's
//   message pump carries it out as a closed window, and the game ends through the runner's
//   orderly shut-down. No further game file is started after it.
// - While the main thread sits in a modal wait (the error box, a dialog the game waits on) it cannot
//   get back to the pump; and a second request means the first was not carried out. Either way the
//   process ends at once with the signal's own status, after telling the program that shows the
//   dialog, if any, to end too (it would otherwise stay on screen with nobody to answer).
// Libraries that install handlers only where the disposition is still the default (SDL does) leave
// these in place. The state below is written from the handler: lock-free atomics only.
#pragma once

#include <sys/types.h>

void Signals_InstallProcessHandlers();
bool Signals_TerminationRequested();

// Stops in a debugger that traces the process (SIGTRAP) and answers true; without a tracer the
// signal would end the process, so nothing happens and the answer is false.
bool Signals_BreakIntoDebugger();

// Held by the main thread for the length of a wait that only the user can end. Waits nest; the
// innermost one's program is the one ended.
class Signals_ModalWait {
public:
    Signals_ModalWait();
    ~Signals_ModalWait();
    Signals_ModalWait(const Signals_ModalWait&) = delete;
    Signals_ModalWait& operator=(const Signals_ModalWait&) = delete;
    // A program that shows the dialog is being started: a request that comes before its process id
    // is known waits for SetProgram, so that the program is not left behind.
    void ProgramStarting();
    // The process that shows the dialog (a child of ours), ended with us; -1 when none started.
    void SetProgram(pid_t program);

private:
    pid_t m_outerProgram;
};
