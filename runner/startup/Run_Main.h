// The main loop's state that other subsystems read or set.
#pragma once

// Pending room change: -1 none; ROOM_TARGET_END_GAME ends the game at the next room change.
constexpr int ROOM_TARGET_NONE = -1;
constexpr int ROOM_TARGET_END_GAME = -400;
extern int RoomTarget;
