// The runner's process entry and the order in which everything is brought up before the first
// frame and taken down after the last.
//
// Runner_Main is the pass loop: each pass parses the command line it was given, chooses the game
// file, runs the early initialisation (the allocator's fatal handler first) and Runner_Startup (the
// job workers, then the allocator's pools; read the game file and options.ini, the header pass with
// the registrars of every built-in area, window and device, the splash, the chunk walk and the
// collector's release thread, the prepare steps, the first room), then the main loop, then the game
// end and Runner_Shutdown: the game's end (the rollback session, the rooms and their instances'
// clean-up events), then each floor's own shut-down top-down, which stops the workers and leaves
// the collector empty for the next pass, and last the data file's image. Runner_PrepareRestart
// starts the next pass when another game file was asked for (-exit, or a game's request). With
// -headless a pass goes from the first room straight to shut-down, without Room End or Game End;
// otherwise the main loop runs frames until the window is closed or the game ends. The window and
// the graphics device are reached through Services.h.
#pragma once

#include <cstdint>
#include <string>

// The process: its signal handling (Support_Signals.h: SIGPIPE ignored, SIGINT, SIGTERM and SIGHUP as
// requests to end; then the crash handlers), then the pass loop over the program's arguments with
// data.win looked for beside the executable. Answers the exit code.
// Before anything else, --help, -h, --version and an unknown option are answered and end the
// program (CommandLine_Options.h).
int Runner_ProcessMain(int argc, char** argv);
// The pass loop; answers the process's exit code. executableFolder is where data.win is looked
// for first.
int Runner_Main(const std::string& commandLine, const std::string& executableFolder);

bool Runner_EarlyInit();
void Runner_Startup();
bool RunnerLoadGame();
bool LoadGameData();
bool PrepareGame();
// The registrars of every built-in area, in the order that fixes each built-in's index
// (Builtin_Areas.cpp, the one table of them).
void InitQNLFunctions();
// The label of the area whose registrars made that built-in row at the last InitQNLFunctions, as
// start-up prints it ("Math.."); BUILTIN_AREA_INTRINSICS for the intrinsics registered after the
// areas, null for a row registered otherwise or past the table's end.
inline constexpr const char* BUILTIN_AREA_INTRINSICS = "Intrinsics..";
const char* BuiltinArea_OfRow(int32_t row);
void Run_Start();
// Start-up's last shut-down step: the data file's image, which the names of every floor point into.
void Runner_FreeDataFile();
void Runner_PrepareRestart();

// The runtime's version as the start-up banner shows it ("v2022.0(0)[r12]").
struct RunnerVersion {
    int32_t major, minor, build, revision;
};
inline constexpr RunnerVersion RUNNER_VERSION{2022, 0, 0, 12};

// The shipped executable turns on the crash handlers (-minidump, -fullminidump, -headless); tests
// that run passes leave the process's signal handling alone.
void Runner_EnableCrashHandling();

// A game asks for another game file to run when it ends (exitGame may be empty).
void Runner_RequestNextGame(const std::string& gameFile, const std::string& exitGame);

// The state of the current pass, for tests and the main loop.
struct StartupState {
    std::string commandLine;
    std::string gameFile;        // full path of the data file
    bool restart = false;
    int32_t running = 0;
    bool gameStarted = false;    // the first room was reached
    bool exitNow = false;        // a start-up failure ends the program with exitCode
    int32_t exitCode = 0;
    std::string nextGame, nextExitGame;
    bool nextGameRequested = false;
};
StartupState& Startup_State();

// The game file's folder with a trailing "/" ("/" alone when the name has no folder).
std::string GameFile_GetFolder();
