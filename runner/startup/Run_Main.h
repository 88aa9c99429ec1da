// The main loop's state that other subsystems read or set.
#pragma once

// Pending room change: -1 none; ROOM_TARGET_END_GAME ends the game at the next room change.
constexpr int ROOM_TARGET_NONE = -1;
constexpr int ROOM_TARGET_END_GAME = -400;
extern int RoomTarget;

// True while the main loop runs (after start-up, until game end); dispose methods are only looked
// up then.
bool Run_IsMainLoopRunning();
void Run_SetMainLoopRunning(bool running);
