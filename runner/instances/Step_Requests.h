// Requests for a room change or the game's end. They only store a code in the pending room change
// (RoomTarget, Room_Target.h); the step stops after the phase that stored it and the main loop
// carries the change out after the frame is presented.
#pragma once

#include <cstdint>

#include "runner/instances/Room_Target.h"


// Goes to room r: refused with a console line while the game is ending; a room that does not
// exist is reported ("Unexisting room number: r") and ends the game.
void Room_Goto(int32_t room);
// The next or previous room of the room order; reported past either end.
void Room_GotoNext();
void Room_GotoPrevious();
void Game_Restart();
// Runs the game-end code once, in list order with the global object as self, then requests the
// end. Does nothing while it is already running.
void Game_End();
bool Game_EndRunning();

// transition_kind: every room request resets it to 0.
int32_t Room_TransitionKind();
void Room_SetTransitionKind(int32_t kind);
// Lets the game-end code run again (a new game).
void Game_ResetEndState();
