// The crash report the crash handler writes when the runner faults: a file named by a new UUID with
// ".dmp" in the -minidumpdir folder, else in the save area. It holds the signal, the faulting
// address, a backtrace and the process's memory map (with -fullminidump the detailed map and the
// process status).
#pragma once

struct CrashDumpSignal {
    int signalNumber;    // the signal that stopped the runner
    void* faultAddress;  // the address that faulted, when the signal names one
};

// Writes the report, logging each step; the signal may be null (a report asked for without a
// crash). Answers false when the file could not be made or written. Runs on the faulting thread;
// it formats into fixed buffers and writes with system calls, so a broken heap does not stop it.
bool CrashDump_Write(const CrashDumpSignal* signal);
