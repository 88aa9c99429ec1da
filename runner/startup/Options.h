// The runner's options: filled from the command line (CommandLine_Parse), options.ini and the
// game's header at start, then written into the runtime's settings (Runner_ApplyOptions).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum class VertexBufferMethod : int32_t { Single = 0, Several = 1, None = 2 };

struct RunnerOptions {
    bool noErrors = false;           // -noerrors: no error dialogs
    bool headless = false;           // -headless: no window, no dialogs
    bool oldExec = false;            // -oldexec: code entries do not run
    bool outputDebugString = false;  // -outputdebugstring: console lines also go to the system log
    bool miniDump = false;           // -minidump
    bool fullMiniDump = false;       // -fullminidump: the crash report also lists full memory and thread state
    std::string outputFile;          // -output: main console lines are appended here
    std::string debugOutputFile;     // -debugoutput: debug console lines are appended here
    bool verbose = false;            // -verbose: the start-up and shut-down steps are printed
    std::string miniDumpDir;         // -minidumpdir: crash reports go here instead of the save area
    bool allErrorsFatal = false;     // game option: every shown error ends the game
    bool consoleDirect = false;      // console mode from the game header: text goes out unchanged

    // Reset at the start of every parse.
    bool debugMode = false;        // -debug (before any game file) or options.ini Debug
    int32_t debugOverlayFlags = 0; // 2: the debug overlay; bit 4: the audio debug display
    bool extensionCallsAllowed = true;  // -ext turns them off
    bool recordInput = false;      // -record
    bool playbackInput = false;    // -playback
    bool audioOn = true;           // -noaudio turns it off
    bool inAWindow = false;        // -inawindow: full screen is never used

    bool physicsAssertHandler = false;  // installed by -debug and options.ini Debug
    bool trace = false;            // -trace, options.ini Trace
    bool vmTrace = false;          // -vmtrace
    std::string gameFile;          // -game
    std::string exitGame;          // -exit: the game started when this one ends
    std::string dir;               // -dir (stored)
    std::string zkdebugPath;       // -zkdebugpath (stored)
    std::string recordFile;        // -record
    std::string playbackFile;      // -playback
    // -frames N: a fixed run of N frames, unpaced on a stepped clock (Run_SetFrameLimit); 0 none.
    // A value that is no count leaves -1 and the text in framesGiven, and the game does not start.
    int64_t frames = 0;
    std::string framesGiven;
    std::string inputScript;       // -input: the input script (IO_Script.h)
    bool storePlatform = false;    // -steam, GEN8 option bit 12
    bool storeRestart = true;      // -nosteamrestart clears it
    bool software = false, intel = false, vanillaGfx = false, compressTextures = false, runTest = false;
    bool networkDebug = false;     // -networkdebug
    // The debugger link: -debugger (the data file's port), -debugport N, -debugaddress A and
    // -waitfordebugger; off when none is given.
    bool debuggerLink = false;
    int32_t debuggerPort = -1;     // -1: the data file's
    std::string debuggerAddress = "127.0.0.1";
    bool waitForDebugger = false;
    // -httpmaxbody N: an HTTP response body past N MiB (1 to 2047) is cut off there and its request
    // fails, with a line on the debug console; 64 by default.
    int32_t httpMaxBodyMiB = 64;
    // -imagemaxmib N: what one load of images a script makes (sprite_add and kin: every image of
    // the file, each three times its pixels, runner/graphics/images/Image_Decode.h) may take, 1 to
    // 1024 MiB; an image past it is refused before it is decoded. 256 by default.
    int32_t imageMaxMiB = 256;
    std::string profileDumpFile;   // -profiledump (file, seconds between dumps)
    int32_t profileDumpSeconds = 0;
    bool sleepMarginGiven = false; // -sleepmargin: options.ini SleepMargin is then ignored
    int32_t sleepMargin = 10;      // milliseconds of the frame wait
    bool sleepMarginFromIni = false;  // options.ini SleepMargin set it
    bool vertexBufferMethodGiven = false;  // -multivb / -novb
    VertexBufferMethod vertexBufferMethod = VertexBufferMethod::Single;
    bool manualVsyncGiven = false; // -manualvsync
    bool manualVsync = false;
    bool noDirectInput = false;    // -nodirectinput
    bool orientations[4] = {true, true, true, true};  // landscape, portrait, landscape flipped, portrait flipped
    // options.ini: per section with PreGraphicsInitFile, its "|"-separated library list and the
    // section's PreGraphicsInitArg; called once the game's folders are known, before the window.
    std::vector<std::pair<std::string, std::string>> preGraphicsInit;
};

// The one set of options of this run.
RunnerOptions& Runner_Options();
