// The pending room change: what the step asks the main loop to do once the frame is presented.
// Requests (room_goto, game_end, game_restart, a game load) only store a code here; the main loop
// reads it after the frame and carries the change out (rooms/Room_Switch.h). Main thread only.
#pragma once

#include <cstdint>

// A room index, or one of these codes.
constexpr int32_t ROOM_TARGET_NONE = -1;
constexpr int32_t ROOM_TARGET_END = -100;        // the game's end was asked for
constexpr int32_t ROOM_TARGET_RESTART = -200;
constexpr int32_t ROOM_TARGET_LOAD_GAME = -300;
constexpr int32_t ROOM_TARGET_END_GAME = -400;   // end at the next room change (errors, quit, -exit)

extern int RoomTarget;
