// The room and game control built-ins: room requests, game end and restart, save and load
// requests, the wait, the timer resolution and the game speed. None of them acts on the room at
// once: each only records the pending room change, which the main loop carries out after the frame.
#include "runner/startup/Function_Game.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "runner/instances/timelines/GameTimer.h"
#include "runner/instances/step/Step_Requests.h"
#include "runner/rooms/Room_Names.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/startup/Game_Save.h"
#include "runner/startup/Run_Loop.h"
#include "runner/startup/Run_Timer.h"
#include "runner/runtime/kit/Script_Kit_Constants.h"

namespace {
using namespace qn::builtin;

// The longest wait sleep grants: the whole frame loop stands still meanwhile.
constexpr int64_t SLEEP_LIMIT_MICROSECONDS = 3000000;

// The neighbour of room in the room order (step +1 or -1); -1 past either end or for an index
// that names no room or is not in the order.
int32_t RoomOrderNeighbour(int32_t room, int32_t step) {
    // An index that names no room is turned away before the order is searched.
    if (!Room_Exists(room)) return -1;
    const std::vector<int32_t>& order = RoomOrder();
    // The search runs from the front, so the position used is the first one at which the room
    // appears.
    const auto at = std::find(order.begin(), order.end(), room);
    if (at == order.end()) return -1;
    // The position is signed so that stepping back from the first room gives -1 and fails the
    // range test instead of wrapping to a huge unsigned value. With the order 4, 7, 2, room 7 and
    // step +1 give position 2 and so room 2; room 2 and step +1 give position 3, which is past the
    // end, and the answer is -1.
    const ptrdiff_t i = (at - order.begin()) + step;
    if (i < 0 || i >= ptrdiff_t(order.size())) return -1;
    return order[size_t(i)];
}

QN_BUILTIN_HANDLER(F_RoomGoto) { Room_Goto(ReadInt32(args, 0)); }
QN_BUILTIN_HANDLER(F_RoomGotoNext) { Room_GotoNext(); }
QN_BUILTIN_HANDLER(F_RoomGotoPrevious) { Room_GotoPrevious(); }
// A restart is an ordinary request to go to the room that is current now, so it takes the same
// path as room_goto.
QN_BUILTIN_HANDLER(F_RoomRestart) { Room_Goto(CurrentRoomIndex); }
// The neighbour is worked out from the room passed in, not from the current one, and no room
// change is requested.
QN_BUILTIN_HANDLER(F_RoomNext) { SetReal(result, RoomOrderNeighbour(ReadInt32(args, 0), +1)); }
QN_BUILTIN_HANDLER(F_RoomPrevious) { SetReal(result, RoomOrderNeighbour(ReadInt32(args, 0), -1)); }

// The exit code is stored before the check for an end already under way. A second game_end can
// therefore still change the code, but it neither prints the line again nor starts another end.
// Without an argument GameExitCode keeps the value it had.
QN_BUILTIN_HANDLER(F_GameEnd) {
    if (argc >= 1 && args != nullptr) GameExitCode = ReadInt32(args, 0);
    if (Game_EndRunning()) return;
    // The line is printed ahead of Game_End and carries the code as this call left it.
    MainConsole->Printf("###game_end###%d\n", GameExitCode);
    Game_End();
}

QN_BUILTIN_HANDLER(F_GameRestart) { Game_Restart(); }

// Saving happens at once; a load is queued for the start of the next frame.
QN_BUILTIN_HANDLER(F_GameSave) { GameSave_ToFile(ReadString(args, 0)); }
QN_BUILTIN_HANDLER(F_GameSaveBuffer) { GameSave_ToBuffer(ReadInt32(args, 0)); }
QN_BUILTIN_HANDLER(F_GameLoad) { GameLoad_FromFile(ReadString(args, 0)); }
// The buffer forms take a number that identifies the buffer, where the file forms take a name.
QN_BUILTIN_HANDLER(F_GameLoadBuffer) { GameLoad_FromBuffer(ReadInt32(args, 0)); }

// One handler serves both transition rows, which is possible because it reads none of its
// arguments.
QN_BUILTIN_HANDLER(F_TransitionNothing) { SetReal(result, -1); }

QN_BUILTIN_HANDLER(F_Sleep) {
    // The value is widened to 64 bits before the multiplication: 3000000 milliseconds would become
    // 3000000000, more than a 32-bit integer holds. The limit is applied afterwards, so
    // sleep(5000) gives 5000000 and is cut to 3000000, which is three seconds.
    const int64_t microseconds = std::min<int64_t>(int64_t(ReadInt32(args, 0)) * 1000, SLEEP_LIMIT_MICROSECONDS);
    // Negative values pass through the minimum unchanged and end here together with zero, without
    // giving up the thread.
    if (microseconds <= 0) return;
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

QN_BUILTIN_HANDLER(F_SchedulerResolutionSet) { Timer_SetResolution(ReadInt32(args, 0)); }
QN_BUILTIN_HANDLER(F_SchedulerResolutionGet) { SetReal(result, Timer_GetResolution()); }

QN_BUILTIN_HANDLER(F_GameSetSpeed) {
    const double value = ReadReal(args, 0);
    const int32_t type = ReadInt32(args, 1);
    // A negative value is reported and leaves the current speed as it was.
    if (value < 0) {
        Error_Report("game_set_speed() - game time can't run backwards");
        return;
    }
    double speed;
    // Zero is settled before the type is looked at, so it means speed 0 in either unit and never
    // reaches the division. A microsecond value is the length of one frame and is inverted: 20000
    // gives 1000000 / 20000 = 50 frames a second. A type that is neither constant returns silently
    // with the speed unchanged.
    if (value == 0) speed = 0;
    else if (type == int32_t(qn::gamespeed_fps)) speed = value;
    else if (type == int32_t(qn::gamespeed_microseconds)) speed = 1000000.0 / value;
    else return;
    GameTimer_SetFPS(speed);
}

QN_BUILTIN_HANDLER(F_GameGetSpeed) {
    const int32_t type = ReadInt32(args, 0);
    // A stopped timer answers 0 for both units, before the reciprocal below is reached.
    if (GameTimer_Get().rate <= 0) {
        SetReal(result, 0);
        return;
    }
    const double fps = GameTimer_GetFPS();
    // Any type other than gamespeed_fps is answered in microseconds, whereas the setter ignores
    // types it does not know. At 50 frames a second the answer is 20000.
    SetReal(result, type == int32_t(qn::gamespeed_fps) ? fps : 1000000.0 / fps);
}

// The number given to Guarded is the row's argument count. Those handlers read args without
// looking at argc, so the number must cover the highest argument a handler reads. The game_end row
// carries -1 because its argument is optional, and its handler checks argc for itself.
constexpr BuiltinRow GAME_ROWS[] = {
    Guarded<1, F_RoomGoto>("room_goto", "room -> none", "goes to the room at the end of this step"),
    Guarded<0, F_RoomGotoNext>("room_goto_next", "-> none", "goes to the room after this one in the room order"),
    Guarded<0, F_RoomGotoPrevious>("room_goto_previous", "-> none",
        "goes to the room before this one in the room order"),
    Guarded<0, F_RoomRestart>("room_restart", "-> none", "starts this room again"),
    Guarded<1, F_RoomNext>("room_next", "room -> real", "the room after it in the room order (-1 at the last)"),
    Guarded<1, F_RoomPrevious>("room_previous", "room -> real",
        "the room before it in the room order (-1 at the first)"),
    {"game_end", F_GameEnd, -1, "[exit_code] -> none",
     "ends the game; the program ends with the exit code (0 when none is given)"},
    Guarded<0, F_GameRestart>("game_restart", "-> none", "starts the game again from its first room"),
    Guarded<1, F_GameSave>("game_save", "filename -> none", "writes the game's state to a file in the save area"),
    Guarded<1, F_GameSaveBuffer>("game_save_buffer", "buffer -> none", "writes the game's state into a buffer"),
    Guarded<1, F_GameLoad>("game_load", "filename -> none",
        "loads a state game_save wrote, at the start of the next frame"),
    Guarded<1, F_GameLoadBuffer>("game_load_buffer", "buffer -> none",
        "loads a state game_save_buffer wrote, at the start of the next frame"),
    Guarded<2, F_TransitionNothing>("transition_define", "kind, name -> real",
        "does nothing: rooms change without transitions (answers -1)"),
    Guarded<1, F_TransitionNothing>("transition_exists", "kind -> real",
        "does nothing: rooms change without transitions (answers -1)"),
    Guarded<1, F_Sleep>("sleep", "milliseconds -> none", "holds the game that long, at most three seconds"),
    Guarded<1, F_SchedulerResolutionSet>("scheduler_resolution_set", "milliseconds -> none",
        "asks the system's timer for that period"),
    Guarded<0, F_SchedulerResolutionGet>("scheduler_resolution_get", "-> real",
        "the system timer's period in milliseconds (-1 when none was asked for)"),
};

// This table is kept apart from GAME_ROWS so that the pair can be registered at a different point
// from the other game built-ins.
constexpr BuiltinRow GAME_SPEED_ROWS[] = {
    Guarded<2, F_GameSetSpeed>("game_set_speed", "value, type -> none",
        "sets the game's speed in frames a second (gamespeed_fps) or microseconds a frame"),
    Guarded<1, F_GameGetSpeed>("game_get_speed", "type -> real",
        "the game's speed in frames a second (gamespeed_fps) or microseconds a frame"),
};
}  // namespace

void Game_RegisterBuiltins() { RegisterBuiltins(GAME_ROWS); }
void GameSpeed_RegisterBuiltins() { RegisterBuiltins(GAME_SPEED_ROWS); }
