// Start-up's door: the floors' hooks installed in order, the runner's options applied, and the
// shut-down of every floor top-down.
#include "runner/startup/Startup_Floor.h"

#include <string>

#include "runner/audio/Audio_Floor.h"
#include "runner/extensions/DebugLink.h"
#include "runner/extensions/Extensions_Floor.h"
#include "runner/extensions/native/Native_Functions.h"
#include "runner/graphics/Debug_Timing.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Graphics_Floor.h"
#include "runner/graphics/images/Image_Decode.h"
#include "runner/input/Dialog_Main.h"
#include "runner/input/IO_Input.h"
#include "runner/input/Input_Floor.h"
#include "runner/input/Window_Geometry.h"
#include "runner/input/Window_Messages.h"
#include "runner/instances/Instances_Floor.h"
#include "runner/instances/step/Step_Requests.h"
#include "runner/library/Library_Floor.h"
#include "runner/library/files/SaveArea.h"
#include "runner/network/Http_Client.h"
#include "runner/network/Net_Socket.h"
#include "runner/network/Network_Floor.h"
#include "runner/rollback/Rollback_Floor.h"
#include "runner/rooms/layers/Background_Main.h"
#include "runner/rooms/Room_Names.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/rooms/Room_Table.h"
#include "runner/rooms/effects/Effect_Simple.h"
#include "runner/rooms/Rooms_Floor.h"
#include "runner/runtime/Runtime_Floor.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/support/Shutdown_Steps.h"
#include "runner/runtime/vm/VM.h"
#include "runner/sequences/Resource_Lookup.h"
#include "runner/sequences/Sequences_Floor.h"
#include "runner/sprites/Sprites_Floor.h"
#include "runner/startup/GameData.h"
#include "runner/startup/Game_Save.h"
#include "runner/startup/Options.h"
#include "runner/startup/Runner_Display.h"
#include "runner/startup/Run_Loop.h"
#include "runner/startup/Runner_Startup.h"
#include "runner/startup/Script_Load.h"
#include "runner/startup/Startup_Files.h"
#include "runner/startup/Tags.h"

namespace {
void EndGame() {
    RoomTarget = ROOM_TARGET_END_GAME;
    Run_PostQuit();
}
void SetExitCode(int32_t code) { GameExitCode = code; }

// What the device layer shows in a message box (a failed GPU call, a texture too big to make) is
// the game's message dialog, under the window's caption; without a display the dialog layer puts
// it on the console and goes on.
void ShowDisplayMessage(const char* text) {
    std::string message = text != nullptr ? text : "";
    while (!message.empty() && message.back() == '\n') message.pop_back();
    Dialog_Message(Window_GetCaption().c_str(), message.c_str());
}

// The asset lookup of the floor below finds rooms and backgrounds through these.
void Assets_InstallRoomTables() {
    AssetTableHooks& h = Asset_TableHooks();
    h.roomFind = Room_Find;
    h.roomName = [](int32_t index) { return Room_Exists(index) ? Room_GetName(index) : nullptr; };
    h.backgroundFind = Background_FindByName;
    h.backgroundName = [](int32_t index) { return Background_Exists(index) ? Background_GetName(index) : nullptr; };
}
}  // namespace

void Startup_InstallHooks() {
    RuntimeHooks& h = Runtime_Hooks();
    h.endGame = EndGame;
    h.setExitCode = SetExitCode;
    h.mainLoopRunning = Run_IsMainLoopRunning;
    h.pump = Run_PumpMessages;
    h.saveArea = SavePrePend_Get;
    Room_SetLoadGameHandler(GameLoad_FromPendingName);
    Display_SetMessageBoxHook(ShowDisplayMessage);
    // Start-up made the device, so it takes it down: the graphics floor's shut-down asks.
    Display_SetOwnerShutdown(Runner_ShutdownDisplay);
    // The effects' measured frame rate is the main loop's.
    Effect_SetMeasuredRateQuery([] { return Run_LoopTiming().fps; });
}

void Runner_InstallHooks() {
    Instances_InstallHooks();
    Sequences_InstallHooks();
    Rooms_InstallHooks();
    Assets_InstallRoomTables();
    Rollback_InstallHooks();
    Graphics_InstallHooks();
    Input_InstallHooks();
    Extensions_InstallHooks();
    Startup_InstallHooks();
}

RunnerOptions& Runner_Options() {
    static RunnerOptions options;
    return options;
}

void Runner_ApplyOptions() {
    const RunnerOptions& o = Runner_Options();
    RuntimeSettings& s = Runtime_Settings();
    // Nobody answers a dialog in a fixed run.
    s.noErrors = o.noErrors || o.frames > 0;
    s.headless = o.headless;
    s.oldExec = o.oldExec;
    s.outputDebugString = o.outputDebugString;
    s.fullMiniDump = o.fullMiniDump;
    s.outputFile = o.outputFile;
    s.debugOutputFile = o.debugOutputFile;
    s.verbose = o.verbose;
    s.miniDumpDir = o.miniDumpDir;
    s.allErrorsFatal = o.allErrorsFatal;
    s.consoleDirect = o.consoleDirect;
    Net_SetDebug(o.networkDebug);
    HttpClient_SetBodyLimit(int64_t(o.httpMaxBodyMiB) << 20);
    Image_SetDecodeLimit(uint64_t(o.imageMaxMiB) << 20);
    // The views the command line asks for are on from the first frame.
    if (o.debugOverlayFlags != 0) DebugOverlay_SetFlags(uint32_t(o.debugOverlayFlags));
    DLL_SetExternalCallsOff(!o.extensionCallsAllowed);
    VM_SetTrace(o.trace);
}

namespace {
void StopMainLoop() { Run_SetMainLoopRunning(false); }
}  // namespace

void Runner_Shutdown() {
    // Each floor lets go of what it holds in a shut-down of its own, which keeps its order and the
    // reasons for it (runner/runtime/support/Shutdown_Steps.h). The floors go top-down: what a
    // floor holds may point into the floors below it, never into those above. The game ends
    // first, though: the rollback session, then the rooms with their instances, whose clean-up
    // events are the game's last code and may call into any floor, the extensions' included.
    static constexpr ShutdownStep STEPS[] = {
        {"rollback", Rollback_Shutdown},
        {"rooms", Rooms_Shutdown},
        // Start-up's own: a load still queued owns a buffer, which the library frees.
        {"queued game load", GameSave_ClearQueue},
        {"scripts", Script_Free},
        {"extensions", Extensions_Shutdown},
        {"sequences", Sequences_Shutdown},
        {"instances", Instances_Shutdown},
        {"sprites", Sprites_Shutdown},
        // The devices: the window goes after the graphics device that draws into it.
        {"graphics", Graphics_Shutdown},
        {"audio", Audio_Shutdown},
        {"input", Input_Shutdown},
        // The sockets hold buffers of the library's.
        {"networking", Network_Shutdown},
        {"library", Library_Shutdown},
        {"runtime", Runtime_Shutdown},
        // Start-up's own last: the tags, the data file's records and its image, which the names of
        // every floor above point into.
        {"main loop", StopMainLoop},
        {"tags", Tags_Free},
        {"game data", GameData_Reset},
        {"debug information", DebugInfo_Free},
        {"data file", Runner_FreeDataFile},
    };
    Shutdown_Run(STEPS);
}
