// The runner's options: filled from the command line and the game's header at start, then written
// into the runtime's settings (Runner_ApplyOptions).
#pragma once

#include <string>

struct RunnerOptions {
    bool noErrors = false;           // -noerrors: no error dialogs
    bool headless = false;           // -headless: no window, no dialogs
    bool oldExec = false;            // -oldexec: code entries do not run
    bool outputDebugString = false;  // -outputdebugstring: console lines also go to the system log
    bool miniDump = false;           // -minidump
    bool fullMiniDump = false;       // -fullminidump: the crash report also lists full memory and thread state
    std::string outputFile;          // -output: main console lines are appended here
    std::string debugOutputFile;     // -debugoutput: debug console lines are appended here
    std::string miniDumpDir;         // -minidumpdir: crash reports go here instead of the save area
    bool allErrorsFatal = false;     // game option: every shown error ends the game
    bool consoleDirect = false;      // console mode from the game header: text goes out unchanged
};

// The one set of options of this run.
RunnerOptions& Runner_Options();
