// Requests for the game's end or restart. They only store a code in the pending room change
// (RoomTarget, Room_Target.h); the step stops after the phase that stored it and the main loop
// carries the change out after the frame is presented. Requests for another room need the room
// table and are the rooms' (Room_Goto, runner/rooms/Room_Switch.h).
#pragma once

#include <cstdint>

#include "runner/instances/Room_Target.h"

// True while the pending change ends the game: no room request is taken then.
bool Game_IsEnding();
void Game_Restart();
// Runs the game-end code once, in list order with the global object as self, then requests the
// end. Does nothing while it is already running, nor while a restart the debugger asked for is
// pending.
void Game_End();
// The debugger link's restart: a game restart that game_end cannot turn into the game's end until
// the room change has carried it out (its game end run, Game_DebuggerRestartDone).
void Game_RequestDebuggerRestart();
bool Game_DebuggerRestartPending();
void Game_DebuggerRestartDone();
bool Game_EndRunning();

// transition_kind: every room request resets it to 0.
int32_t Room_TransitionKind();
void Room_SetTransitionKind(int32_t kind);
// Lets the game-end code run again (a new game).
void Game_ResetEndState();

// True while the main loop runs (after start-up, until game end); dispose methods are only looked
// up then. Start-up sets it.
bool Run_IsMainLoopRunning();
void Run_SetMainLoopRunning(bool running);
