// The crash report the crash handler writes when the runner faults: a file named by a new UUID with
// ".dmp" in the -minidumpdir folder, else in the save area. It holds the signal, the faulting
// address, a backtrace and the process's memory map (with -fullminidump the detailed map and the
// process status).
#pragma once

struct CrashDumpSignal {
    int signalNumber;    // the signal that stopped the runner
    void* faultAddress;  // the address that faulted, when the signal names one
};

// Captures, while the heap is sound, what writing a report needs: the folder (-minidumpdir, else
// the save area), whether the report is full (-fullminidump), and a first backtrace, which loads
// the unwinder. The crash handler calls it when it is installed.
void CrashDump_Prepare();
// Writes the report with what CrashDump_Prepare captured, logging each step on standard output;
// the signal may be null (a report asked for without a crash). Async-signal-safe: no allocation,
// no stdio, no locks, only system calls on fixed buffers (and backtrace, warmed up by the
// preparation). False when nothing was prepared or the file could not be made or written.
bool CrashDump_WriteFromSignal(const CrashDumpSignal* signal);
// Prepares with the options as they are now, then writes the report (outside a signal handler).
bool CrashDump_Write(const CrashDumpSignal* signal);
