#include "runner/startup/Runner_Startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

#include "runner/audio/Audio_Main.h"
#include "runner/extensions/DebugLink.h"
#include "runner/extensions/Extension_Main.h"
#include "runner/extensions/native/Native_Functions.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Graphics_Variables.h"
#include "runner/graphics/state/RenderState_Manager.h"
#include "runner/graphics/textures/Texture_LoadManager.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/input/Gamepad_Devices.h"
#include "runner/input/IO_Input.h"
#include "runner/input/IO_Script.h"
#include "runner/input/IO_Update.h"
#include "runner/input/IO_VirtualKeys.h"
#include "runner/input/Window_Geometry.h"
#include "runner/input/Window_Main.h"
#include "runner/input/Window_Messages.h"
#include "runner/instances/Instance_Debug.h"
#include "runner/instances/Instance_Variables.h"
#include "runner/instances/events/Event_Joystick.h"
#include "runner/instances/events/Event_Kinds.h"
#include "runner/instances/events/Event_Perform.h"
#include "runner/instances/events/Event_Variables.h"
#include "runner/instances/objects/Object_Lists.h"
#include "runner/instances/objects/Object_Load.h"
#include "runner/instances/step/Step_Main.h"
#include "runner/instances/step/Step_Requests.h"
#include "runner/instances/timelines/GameTimer.h"
#include "runner/instances/timelines/TimeLine_Main.h"
#include "runner/library/files/File_Area.h"
#include "runner/library/files/Function_File.h"
#include "runner/library/game_state/Globals_Variables.h"
#include "runner/library/game_state/Highscore_Table.h"
#include "runner/library/game_state/Score_State.h"
#include "runner/library/system/OS_Info.h"
#include "runner/rollback/Rollback_Variables.h"
#include "runner/rollback/backends/Rollback_Hosting.h"
#include "runner/rollback/net/Rollback_Relay.h"
#include "runner/rollback/session/Rollback_Guard.h"
#include "runner/rollback/session/Rollback_Session.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/rooms/Room_Variables.h"
#include "runner/rooms/views/View_Variables.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/support/JobManager.h"
#include "runner/runtime/support/Profiler.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/support/Shutdown_Steps.h"
#include "runner/runtime/support/Support_Crc32.h"
#include "runner/runtime/support/Support_Signals.h"
#include "runner/runtime/support/Timing.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/variables/Variable_BuiltInOrder.h"
#include "runner/sequences/Sequence_Main.h"
#include "runner/sequences/Sequence_Manager.h"
#include "runner/sprites/Function_Font.h"
#include "runner/sprites/Particle_System.h"
#include "runner/sprites/Sprite_Frames.h"
#include "runner/sprites/Sprite_Main.h"
#include "runner/startup/CommandLine.h"
#include "runner/startup/CommandLine_Options.h"
#include "runner/startup/CrashHandler.h"
#include "runner/startup/GameData.h"
#include "runner/startup/GameOptions.h"
#include "runner/startup/Game_Save.h"
#include "runner/startup/Run_Loop.h"
#include "runner/startup/Run_Pacing.h"
#include "runner/startup/Run_Timer.h"
#include "runner/startup/Runner_Display.h"
#include "runner/startup/Startup_Floor.h"
#include "runner/startup/Script_Load.h"
#include "runner/startup/Services.h"
#include "runner/startup/Splash.h"
#include "runner/startup/Startup_Files.h"
#include "runner/startup/Tags.h"

namespace {
StartupState g_state;
bool g_crashHandling = false;
std::vector<uint8_t> g_image;  // the data file, kept for the game's lifetime

constexpr int EXIT_FAILURE_CODE = 1;
// A command line that cannot run as given, as an unknown option is refused.
constexpr int EXIT_REFUSED_CODE = 2;

void ExitNow(int code) {
    g_state.exitNow = true;
    g_state.exitCode = code;
}

// Only a regular file is taken for the game: see Startup_ReadRegularFile.
bool FileReadable(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

std::string FullPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// The FORM length is 32 bits, so no data file is larger than this.
constexpr uint64_t DATA_FILE_MAX_BYTES = 0xFFFFFFFFull + 8;

bool ReadWhole(const std::string& path, std::vector<uint8_t>& out) {
    switch (Startup_ReadRegularFile(path, DATA_FILE_MAX_BYTES, out)) {
    case StartupRead::Ok: return true;
    case StartupRead::NotRegular: MainConsole->Printf("%s is not a regular file\n", path.c_str()); return false;
    case StartupRead::TooLarge: MainConsole->Printf("%s is larger than a data file can be\n", path.c_str()); return false;
    case StartupRead::Missing:
    case StartupRead::Failed: return false;
    }
    return false;
}

// The loop paces by the speed of the room that plays (not its template, which room_speed does
// not change); the playing room keeps a corrected speed.
int32_t CurrentRoomSpeed() {
    const CRoom* room = Room_Current();
    return room != nullptr ? room->speed : -1;
}
void SetCurrentRoomSpeed(int32_t speed) {
    if (CRoom* room = Room_Current()) room->speed = speed;
}

bool CreateGameWindow(int32_t width, int32_t height, uint32_t flags) {
    return Window_Create(width, height, flags, Game_Header().displayName);
}

constexpr uint32_t SPLASH_BACKGROUND = 0xFF000000;  // opaque black
constexpr uint32_t CLEAR_COLOUR = 0x1;

// Five frames of the splash image when the game ships one; about two seconds.
void ShowSplash() {
    StartupConsole->Printf("%s", "Splash!\n");
    if (Runtime_Settings().headless || !Splash_IsAvailable()) return;
    const bool drawing = Display_Gpu() != nullptr;
    const bool interpolating = drawing && Display_IsInterpolating();
    if (drawing) RenderState().SetInterpolation(true);
    for (int32_t i = 0; i < 5; ++i) {
        Run_FrameHooks().beginFrame();
        if (drawing) Display_Clear(SPLASH_BACKGROUND, 1, CLEAR_COLOUR);
        Splash_Draw(i);
        Run_FrameHooks().present(0);
        Run_PumpMessages();
    }
    if (drawing) RenderState().SetInterpolation(interpolating);
    Splash_Draw(-1);
}

// The pass's frames, clock and input as its options ask: a fixed run, a recording and its
// playback step the game's clock (Timing.h), and an input script is read before anything starts.
// False, said (on standard error too), when -frames has no count, comes with -headless, or the
// script cannot be played: the game does not start.
bool PrepareRunInput(const RunnerOptions& o) {
    IO_InputScript_Clear();
    Run_SetFrameLimit(0);
    Timing_SetGameClockStepped(false);
    const StandardErrorCopy launchersLookThere;
    if (o.frames < 0) {
        MainConsole->Printf("-frames %s: not a count of frames from 1 to %d; the game does not start\n",
                            o.framesGiven.c_str(), INT32_MAX);
        return false;
    }
    if (o.frames > 0 && o.headless) {
        MainConsole->Printf("%s", "-frames and -headless: a headless run stops before its first frame; give one of "
                                  "them; the game does not start\n");
        return false;
    }
    if (!o.inputScript.empty() && o.playbackInput) {
        MainConsole->Printf("-input %s: -playback plays its recording instead; the script is not played\n",
                            o.inputScript.c_str());
    } else if (!o.inputScript.empty()) {
        std::string errors;
        if (!IO_InputScript_Load(o.inputScript, &errors)) {
            MainConsole->Printf("%s", errors.c_str());
            MainConsole->Printf("-input %s: the input script cannot be played; the game does not start\n",
                                o.inputScript.c_str());
            return false;
        }
    }
    Run_SetFrameLimit(o.frames);
    Timing_SetGameClockStepped(o.frames > 0 || o.recordInput || o.playbackInput);
    return true;
}

// parameter_count and parameter_string read the tokens of this pass's command line.
void PublishArguments() {
    std::vector<std::string> arguments;
    for (int32_t i = 0; i < CommandLine_ArgumentCount(); ++i) arguments.emplace_back(CommandLine_Argument(i));
    File_SetCommandLine(arguments);
}

}  // namespace

StartupState& Startup_State() { return g_state; }

void Runner_EnableCrashHandling() { g_crashHandling = true; }

std::string GameFile_GetFolder() {
    const size_t slash = g_state.gameFile.find_last_of('/');
    return slash == std::string::npos ? "/" : g_state.gameFile.substr(0, slash + 1);
}

void Runner_RequestNextGame(const std::string& gameFile, const std::string& exitGame) {
    g_state.nextGame = gameFile;
    g_state.nextExitGame = exitGame;
    g_state.nextGameRequested = true;
    RoomTarget = ROOM_TARGET_END_GAME;
}


namespace {

// The value of the first argument after the program's name that is name, "=" and the value; empty
// when there is none. "rollback_portal=1" is not rollback_port's.
std::string CommandLineValue(const char* name) {
    const size_t length = std::strlen(name);
    for (int32_t n = 1; n < CommandLine_ArgumentCount(); ++n) {
        const char* argument = CommandLine_Argument(n);
        if (std::strncmp(argument, name, length) == 0 && argument[length] == '=') return argument + length + 1;
    }
    return std::string();
}

}  // namespace

bool Runner_EarlyInit() {
    // Callers of the allocator do not expect null: from here on a failed allocation is reported and
    // ends the program.
    MemoryManager_SetFatalHandler(MemoryManager_FatalReport);
    Run_SetMainThread();
    Runner_InstallHooks();
    Services_Note("particles: set up");
    Runner_ApplyOptions();
    Timing_Init();
    Crc32_Update(0, "", 0);  // builds the table
    IO_ResetAll();
    Runner_Services().createWindow = CreateGameWindow;
    Runner_Services().initGraphics = Runner_InitDisplay;
    Run_FrameHooks().roomSpeed = CurrentRoomSpeed;
    Run_FrameHooks().setRoomSpeed = SetCurrentRoomSpeed;
    Run_FrameHooks().collect = [] { GC_Collect(-1); };
    Run_FrameHooks().handleRoomChange = Run_HandleRoomChange;
    Common_Init();
    Rollback_SetApiHost(CommandLineValue("api_env"));
    Rollback_SetRelayAddress(CommandLineValue("rollback_relay"));
    Rollback_SetHostSettings({CommandLineValue("rollback_port"), CommandLineValue("rollback_player"),
                              CommandLineValue("rollback_peers"), CommandLineValue("rollback_room")});
    // Every row is reserved in its fixed place first, so the order below does not move rows.
    Variable_InitBuiltIns();
    Instance_RegisterBuiltInVariables();
    Event_RegisterBuiltInVariables();
    Globals_RegisterBuiltInVariables();
    Common_RegisterBuiltInVariables();
    Room_RegisterBuiltInVariables();
    Graphics_RegisterBuiltInVariables();
    Input_RegisterBuiltInVariables();
    Run_RegisterBuiltInVariables();
    View_RegisterBuiltInVariables();
    Font_RegisterBuiltInVariables();
    Rollback_RegisterBuiltInVariables();
    Services_Note("highscores: read once the save area is known");
    return true;
}

bool RunnerLoadGame() {
    StartupConsole->Printf("RunnerLoadGame: %s\n", g_state.gameFile.c_str());
    if (g_state.gameFile.empty()) {
        // No open-file dialog on this platform: without a game file there is nothing to run.
        const StandardErrorCopy launchersLookThere;
        MainConsole->Printf("%s", "Unable to find game!!: no game file (name one with -game <file>)\n");
        ExitNow(EXIT_FAILURE_CODE);
        return false;
    }
    StartupConsole->Printf("RunnerLoadGame() - %s\n", g_state.gameFile.c_str());
    Globals_SetWorkingDirectory(g_state.gameFile.c_str());
    // The bundle area is the data file's folder.
    FileArea_SetBundleFolder(GameFile_GetFolder().c_str());
    StartupConsole->Printf("ZKG Game launching. Game file: %s\n", g_state.gameFile.c_str());
    const size_t slash = g_state.gameFile.find_last_of('/');
    const std::string ini = (slash == std::string::npos ? std::string(".") : g_state.gameFile.substr(0, slash)) +
                            "/options.ini";
    StartupConsole->Printf("Checking if INIFile exists at %s\n", ini.c_str());
    struct stat iniStat;
    if (::stat(ini.c_str(), &iniStat) == 0) {
        StartupConsole->Printf("INIFile %s Exists, loading....\n", ini.c_str());
        OptionsIni_Apply(ini);
        Runner_ApplyOptions();
    }
    DebugInfo_Load(g_state.gameFile);
    StartupConsole->Printf("Reading File %s\n", g_state.gameFile.c_str());
    if (!ReadWhole(g_state.gameFile, g_image)) {
        const StandardErrorCopy launchersLookThere;
        MainConsole->Printf("FAILED to load File %s\n", g_state.gameFile.c_str());
        MainConsole->Printf("Unable to find game!!: %s\n", g_state.gameFile.c_str());
        ExitNow(EXIT_FAILURE_CODE);
        return false;
    }
    StartupConsole->Printf("Loaded File %s(%d)\n", g_state.gameFile.c_str(), int(g_image.size()));
    if (g_image.size() >= 4 && (std::equal(g_image.begin(), g_image.begin() + 4, "FORM") ||
                                std::equal(g_image.begin(), g_image.begin() + 4, "MROF")))
        StartupConsole->Printf("%s", "IFF wad found\n");
    return true;
}

// The game options' switches that other floors hold: each game sets them anew from its own file.
void ApplyGameSwitches() {
    const GameOptions& options = Game_Options();
    FileArea_SetSandboxOff(options.sandboxOff);
    Array_SetCopyOnWrite(options.arrayCopyOnWrite);
    Runner_Options().allErrorsFatal = options.errorsEndGame;
    Runtime_Settings().allErrorsFatal = options.errorsEndGame;
}

bool LoadGameData() {
    StartupConsole->Printf("%s", "LoadGameData()\n");
    const LoadStatus status = GameData_ProcessChunks(g_image.data(), g_image.size());
    // The global struct now exists: swept objects are released off the main thread from here on.
    GC_StartThread();
    if (status == LoadStatus::MissingName) {
        ExitNow(EXIT_FAILURE_CODE);
        return false;
    }
    return status == LoadStatus::Ok;
}

namespace {
// Only when the command line asks: without a debugger the game has no socket to serve.
void OpenDebuggerLink() {
    StartupConsole->Printf("%s", "Debug Init Remote Interface\n");
    const RunnerOptions& o = Runner_Options();
    Debug_SetLayerModel(Game_Header().version2);
    Debug_SetDebugFile(DebugInfo_Bytes(), DebugInfo_Size());
    Debug_SetPacingHook([](bool on) { Run_LoopTiming().timingWait = on; });
    if (!o.debuggerLink) return;
    DebugLinkSettings settings;
    settings.port = o.debuggerPort >= 0 ? o.debuggerPort : int32_t(Game_Header().debuggerPort);
    settings.address = o.debuggerAddress;
    settings.waitForDebugger = o.waitForDebugger;
    Debug_InitRemoteInterface(settings);
}
}  // namespace

bool PrepareGame() {
    // A new game runs its own game-end code, whatever the game before it did.
    Game_ResetEndState();
    Services_Note("audio: initialised");
    Audio_Init(Game_Options().audioEnabled, !Runner_Options().audioOn);
    struct Step {
        const char* message;
        const char* failure;
        bool (*run)();
    };
    OpenDebuggerLink();
    const Step steps[] = {
        {"Extension_Prepare() \n", "Failed to prepare extension packages.", Extension_Prepare},
        {"Script_Prepare() \n", "Failed to compile the scripts.", [] {
             // A debugger that is waited for sees the global scripts run.
             Debug_WaitForDebugger();
             return Script_Prepare();
         }},
        {"TimeLine_Prepare() \n", "Failed to compile the actions in the time lines.", TimeLine_Prepare},
        {"Object_Prepare() \n", "Failed to compile the actions in the objects.", Object_Prepare},
        {"Room_Prepare() \n", nullptr, [] { return true; }},
        {"", "Failed to prepare Sequences", [] {
             // The rooms were read before the sequences they list.
             Rooms_AddListedSequences();
             return Sequences_Prepare();
         }},
    };
    for (const Step& step : steps) {
        StartupConsole->Printf("%s", step.message);
        if (!step.run()) {
            MainConsole->Printf("%s\n", step.failure);
            return false;
        }
        // A global script that ended the game ends preparation too.
        if (RoomTarget == ROOM_TARGET_END) break;
    }
    Services_Note("audio groups: none loaded at start");
    Audio_Prepare();
    StartupConsole->Printf("%s", "InitGraphics() \n");
    Services_Note("graphics: initial state (no device yet)");
    // The game timer paces games of the layer room model at the header's game speed.
    if (Game_Header().version2) GameTimer_SetFPS(Game_Header().gameSpeed);
    Run_SetGameModel(Game_Header().version2);
    Run_LoopTiming().freezeWhenInactive = Game_Options().freezeWhenInactive;
    Window_SetAllowFullscreenSwitch(Game_Options().fullScreenKey);
    Window_SetShowCursor(Game_Options().showCursor);
    Window_SetCursor(Game_Options().showCursor ? 0 : -1);
    Audio_PostSystemStatus();
    StartupConsole->Printf("%s", "Finished PrepareGame() \n");
    return true;
}

namespace {
// A dump file named without a folder goes into the save area.
void StartProfiler() {
    const RunnerOptions& o = Runner_Options();
    std::string dumpFile = o.profileDumpFile;
    if (!dumpFile.empty() && dumpFile.find('/') == std::string::npos) dumpFile = LoadSave_MapSavePath(dumpFile.c_str());
    const ProfilerGameInfo game{g_state.gameFile, OS_TYPE_LINUX};
    Profiler_Init(dumpFile.c_str(), o.profileDumpSeconds, game, !Game_Header().version2);
}
}  // namespace

void Run_Start() {
    if (g_state.running == 0) {
        g_state.running = 1;
        // Game start: the per-event object lists, then the first room in room order, with its
        // instances' events.
        ColPairs_SetClassificationMask(Game_Header().functionClassifications);
        // The game start calls the extensions' start functions first.
        if (RoomTarget != ROOM_TARGET_END) Run_GameStart();
    }
    Run_SetMainLoopRunning(true);
    Run_ResetLoopTiming();
    Run_PumpMessages();
    StartupConsole->Printf("%s", "**********************************.\n");
    StartupConsole->Printf("%s", "Entering main loop.\n");
    StartupConsole->Printf("%s", "**********************************.\n");
    StartProfiler();
    g_state.gameStarted = true;
}

void Runner_Startup() {
    StartupConsole->Printf("%s", "Create Error Form\n");
    // The workers read and decode external texture pages; once they exist the allocator's pools
    // come on.
    if (!JobManager_Exists() && JobManager_Create()) JobManager_Start();
    MemoryManager_EnablePools();
    StartupConsole->Printf("\n***************************************\n*     Zelko Games Runner v%d.%d(%d)[r%d]    *\n"
                           "***************************************\t \n",
                           RUNNER_VERSION.major, RUNNER_VERSION.minor, RUNNER_VERSION.build, RUNNER_VERSION.revision);
    if (!RunnerLoadGame()) return;
    StartupConsole->Printf("%s", "Get Resolution\n");
    {
        const StandardErrorCopy launchersLookThere;
        if (!GameData_ReadHeaders(g_image.data(), g_image.size()) && GameData_Fault().set) GameData_PrintFault();
    }
    const GameHeader& h = Game_Header();
    if (h.gameName != nullptr) FileArea_SetGameName(h.gameName);
    // The game's folders are known from here on: options.ini's libraries are looked for in them.
    for (const auto& [files, argument] : Runner_Options().preGraphicsInit)
        DLL_PreGraphicsInit(files.c_str(), "PreGraphicsInitialisation", argument.c_str());
    // The table's file lives in the save area, known from here on.
    Highscore_Load();
    StartupConsole->Printf("%s", "Create Window\n");
    if (!Runtime_Settings().headless) Runner_Services().createWindow(h.windowWidth, h.windowHeight, h.optionFlags);
    // Pads are read without a window too: a headless run may still be driven by one.
    DInput_CreatePool();
    XInput_SetFeatureEnabled((h.functionClassifications & GAME_FEATURE_GAMEPADS) != 0);
    DInput_Init(Runner_Options().noDirectInput);
    Joystick_Install(Runner_Options().noDirectInput);
    StartupConsole->Printf("%s", "Init Graphics\n");
    if (!Runtime_Settings().headless && !Runner_Services().initGraphics(h.windowWidth, h.windowHeight, h.optionFlags)) {
        // The reason is already on the console; a game that cannot draw does not run.
        MainConsole->Printf("%s", "Failed to initialise graphics\n");
        ExitNow(EXIT_FAILURE_CODE);
        return;
    }
    if (!Runtime_Settings().headless) {
        StartupConsole->Printf("%s", "Sprite_InitTextures()\n");
        Sprite_InitTextures();
        StartupConsole->Printf("%s", "Part Create Textures\n");
        ParticleShapes_CreateTextures();
    }
    ShowSplash();
    StartupConsole->Printf("%s", "IO Init\n");
    const RunnerOptions& o = Runner_Options();
    IO_Init(o.recordInput, o.playbackInput, o.playbackInput ? o.playbackFile.c_str() : o.recordFile.c_str());
    StartupConsole->Printf("%s", "Do The Work\n");
    TextureLoadManager::Init();
    std::srand(unsigned(std::time(nullptr)));
    // What reading the game file reports goes where launchers look too; no game code runs in it.
    const bool loaded = [] {
        const StandardErrorCopy launchersLookThere;
        return LoadGameData();
    }();
    if (!loaded) {
        const StandardErrorCopy launchersLookThere;
        if (g_state.exitNow) return;
        DebugConsole->Printf("%s", "Failed to load the game\n");
        if (GameData_LastStatus() == LoadStatus::SizeMismatch)
            DebugConsole->Printf("The data file's FORM length does not match its size (%zu bytes)\n", g_image.size());
        GameData_PrintFault();
        // Ending with success after a failed load would hide the failure from whoever started us.
        ExitNow(EXIT_FAILURE_CODE);
        return;
    }
    ApplyGameSwitches();
    Run_ApplySleepMargin();
    StartupConsole->Printf("%s", "PrepareGame()\n");
    if (PrepareGame()) {
        StartupConsole->Printf("%s", "Run_Start\n");
        Run_Start();
    }
    // Skeleton sprites that did not load were each said on the console; the player is told once.
    if (const int32_t errors = Sprite_SkeletonErrorCount(); errors > 0)
        Error_Report("Spine Errors Detected: %d errors found - last error:\n%s\n see console output for further errors",
                     errors, Sprite_SkeletonErrorText());
}

void Runner_FreeDataFile() {
    g_image.clear();
    g_image.shrink_to_fit();
}

void Runner_PrepareRestart() {
    // Names are quoted so that any file name, quotes included, reaches the next pass unchanged.
    if (g_state.nextGameRequested) {
        std::string line = "-game " + CommandLine_Quote(g_state.nextGame);
        if (!g_state.nextExitGame.empty()) line += " -exit " + CommandLine_Quote(g_state.nextExitGame);
        std::printf("%s\n", line.c_str());
        g_state.commandLine = line;
        g_state.restart = true;
        g_state.nextGameRequested = false;
    } else if (!Runner_Options().exitGame.empty()) {
        g_state.commandLine = "-game " + CommandLine_Quote(Runner_Options().exitGame);
        g_state.restart = true;
        Runner_Options().exitGame.clear();
        FileArea_Reset();
    }
}

namespace {
std::string ExecutableFolder(const char* argv0) {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string s = n > 0 ? std::string(path, size_t(n)) : std::string(argv0 != nullptr ? argv0 : ".");
    const size_t slash = s.rfind('/');
    return slash == std::string::npos ? "." : s.substr(0, slash);
}
}  // namespace

int Runner_ProcessMain(int argc, char** argv) {
    if (const int answered = CommandLine_AnswerConventions(argc, argv); answered >= 0) return answered;
    Signals_InstallProcessHandlers();
    Runner_EnableCrashHandling();
    return Runner_Main(CommandLine_Join(argc, argv), ExecutableFolder(argc > 0 ? argv[0] : nullptr));
}

int Runner_Main(const std::string& commandLine, const std::string& executableFolder) {
    // What a pass's options set up for its frames and input does not outlast the run.
    struct RunInputReset {
        ~RunInputReset() {
            IO_InputScript_Clear();
            Run_SetFrameLimit(0);
            Timing_SetGameClockStepped(false);
        }
    } runInputReset;
    g_state = StartupState{};
    g_state.commandLine = commandLine;
    GameExitCode = 0;
    Startup_RenameAtSignFiles(".");
    do {
        // Each game starts with the reporter as the program did: not aborting, no handler.
        Error_ResetForNewGame();
        g_state.restart = false;
        g_state.running = 0;
        g_state.gameStarted = false;
        RoomTarget = ROOM_TARGET_NONE;
        const std::string besideUs = executableFolder + "/data.win";
        g_state.gameFile = FileReadable(besideUs) ? besideUs : std::string();
        RunnerOptions& o = Runner_Options();
        o.gameFile.clear();
        CommandLine_Parse(g_state.commandLine.c_str(), !g_state.gameFile.empty());
        CommandLine_CheckFiles();
        // The consoles know from the first line on whether this pass shows its start-up steps.
        Runner_ApplyOptions();
        PublishArguments();
        if (!PrepareRunInput(o)) return EXIT_REFUSED_CODE;
        // A headless pass starts with the collector switched off; gc_enable can still turn it on.
        GC_Enable(!o.headless);
        if (!o.gameFile.empty()) g_state.gameFile = o.gameFile;
        if (!g_state.gameFile.empty()) g_state.gameFile = FullPath(g_state.gameFile);
        // The graphics driver loads while the game file is read and the runtime set up.
        if (!o.headless) Runner_PrepareDisplayEarly();
        Timer_SetResolution(Timer_GetDevice().minPeriod);
        Run_ClearQuit();
        Globals_SetProgramDirectory(executableFolder.c_str());
        if (!Runner_EarlyInit()) return 0;
        // After the hooks are in: the report's folder comes from the save area.
        if (g_crashHandling && (o.miniDump || o.fullMiniDump || o.headless))
            CrashHandler_Install(o.miniDump || o.fullMiniDump);
        Runner_Startup();
        if (g_state.exitNow) {
            Runner_Shutdown();
            return g_state.exitCode;
        }
        // Headless runs stop at the first room; otherwise frames run until the game ends.
        if (!o.headless && g_state.gameStarted) {
            while (!Run_QuitPosted()) {
                IO_SnapshotPointers();
                MainLoop_Iterate();
                Run_PumpMessages();
            }
        }
        // A headless pass ran no frame: it goes from start-up straight to shut-down, without the
        // Room End and Game End of a game that never played, though its extensions were started
        // and are ended. Otherwise the game end ends them, after the last game code has run.
        Services_Note("game end");
        if (g_state.gameStarted && o.headless) Extension_CallFinalFunctions();
        Audio_StopAll(true);
        if (g_state.gameStarted && !o.headless) Run_GameEnd();
        Runner_Shutdown();
        Runner_PrepareRestart();
        // Asked to stop: no further game is started.
    } while (g_state.restart && !Signals_TerminationRequested());
    Timer_SetResolution(0);
    return GameExitCode;
}
