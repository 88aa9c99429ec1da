/*
 * Turns requests into a value in RoomTarget, which the last accepted request determines.
 * Room_GotoNext and Room_GotoPrevious check the end of the room order and then pass through
 * Room_Goto, which alone refuses a change while an end is pending. Game_End runs the game-end code
 * before it stores its own request, guarded by one flag against re-entry and another against a
 * second run.
 */
#include "runner/instances/Step_Requests.h"

#include "runner/gamedata/GameData_Header.h"
#include "runner/rooms/Room_Names.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/variables/Variable_Global.h"

int RoomTarget = ROOM_TARGET_NONE;

namespace {
int32_t g_transitionKind = 0;
bool g_gameEndRunning = false;
bool g_gameEndUsed = false;

// A pending restart or game load does not count as ending, so Room_Goto may still replace it.
bool GameEnding() { return RoomTarget == ROOM_TARGET_END || RoomTarget == ROOM_TARGET_END_GAME; }
}  // namespace

void Room_Goto(int32_t room) {
    if (GameEnding()) {
        MainConsole->Printf("%s", "Unable to change room when exiting the game\n");
        return;
    }
    g_transitionKind = 0;
    RoomTarget = room;
    if (!Room_Exists(room)) {
        // Replaces the bad index before the error is reported, so RoomTarget no longer names a
        // missing room during the report.
        RoomTarget = ROOM_TARGET_END_GAME;
        Error_Report("Unexisting room number: %d", room);
    }
}

void Room_GotoNext() {
    if (CurrentRoomIndex == RoomOrder_Last()) {
        Error_Report("Moving to next room after the last room.");
        RoomTarget = ROOM_TARGET_END_GAME;
        return;
    }
    Room_Goto(RoomOrder_Next(CurrentRoomIndex));
}

void Room_GotoPrevious() {
    if (CurrentRoomIndex == RoomOrder_First()) {
        Error_Report("Moving to previous room before the first room.");
        RoomTarget = ROOM_TARGET_END_GAME;
        return;
    }
    Room_Goto(Room_Previous(CurrentRoomIndex));
}

// The debugger's "Game restarted" message belongs to the debugger link, which has no queue yet.
void Game_Restart() { RoomTarget = ROOM_TARGET_RESTART; }

void Game_End() {
    // Game-end code that calls Game_End itself returns here instead of starting the list again.
    if (g_gameEndRunning) return;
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
    // Stored last, so a room that the game-end code asks for is overwritten by the end.
    RoomTarget = ROOM_TARGET_END;
}

bool Game_EndRunning() { return g_gameEndRunning; }
int32_t Room_TransitionKind() { return g_transitionKind; }
void Room_SetTransitionKind(int32_t kind) { g_transitionKind = kind; }
// Clears only the two flags; a code pending in RoomTarget stays.
void Game_ResetEndState() { g_gameEndRunning = g_gameEndUsed = false; }
