#include "runner/instances/step/Step_Requests.h"

#include "runner/gamedata/GameData_Header.h"
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/support/Debug_Messages.h"
#include "runner/runtime/variables/Variable_Global.h"

int RoomTarget = ROOM_TARGET_NONE;

namespace {
int32_t g_transitionKind = 0;
bool g_gameEndRunning = false;
bool g_gameEndUsed = false;
bool g_debuggerRestart = false;
}  // namespace

bool Game_IsEnding() { return RoomTarget == ROOM_TARGET_END || RoomTarget == ROOM_TARGET_END_GAME; }

void Game_Restart() {
    Debug_QueueMessage(DEBUG_MESSAGE_GAME, "Game restarted");
    RoomTarget = ROOM_TARGET_RESTART;
}

void Game_RequestDebuggerRestart() {
    g_debuggerRestart = true;
    RoomTarget = ROOM_TARGET_RESTART;
}
bool Game_DebuggerRestartPending() { return g_debuggerRestart; }
void Game_DebuggerRestartDone() { g_debuggerRestart = false; }

void Game_End() {
    // The debugger's restart is carried out whatever the game asks meanwhile.
    if (g_gameEndRunning || g_debuggerRestart) return;
    g_gameEndRunning = true;
    if (!g_gameEndUsed) {
        g_gameEndUsed = true;
        ZKObjectBase* global = Variable_GlobalObject();
        // The list holds rows of the compiled code table, as the global scripts' list does; each
        // gets its entry in the runner's code table here.
        for (int32_t row : Game_CodeLink().gameEndCode)
            if (CCode* code = Code_GetEntry(Code_AddEntry(row, false)))
                Code_ExecuteReportingError(global, global, code, nullptr);
    }
    g_gameEndRunning = false;
    RoomTarget = ROOM_TARGET_END;
}

bool Game_EndRunning() { return g_gameEndRunning; }
int32_t Room_TransitionKind() { return g_transitionKind; }
void Room_SetTransitionKind(int32_t kind) { g_transitionKind = kind; }
void Game_ResetEndState() { g_gameEndRunning = g_gameEndUsed = g_debuggerRestart = false; }

namespace {
bool g_mainLoopRunning = false;
}  // namespace

bool Run_IsMainLoopRunning() { return g_mainLoopRunning; }
void Run_SetMainLoopRunning(bool running) { g_mainLoopRunning = running; }
