// Pause events: the game is told, for one frame, that the player switched to another application.
// The window procedure registers a pause when the window loses the focus; the frame's input update
// then turns a registered pause into an active one for that frame (os_is_paused answers it) and
// clears it the frame after. Several losses before one frame count once. Main thread only.
#pragma once

// The window lost the focus to another application.
void PauseEvent_Register();
// Once a frame, right after the input is latched.
void PauseEvent_EndFrame();
bool PauseEvent_IsActive();
// Both flags clear (game end, tests).
void PauseEvent_Reset();
