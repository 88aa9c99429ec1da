// Saving and loading the whole game: game_save and game_save_buffer write at once; game_load and
// game_load_buffer queue the save, and the next frame body loads it before anything runs, so no
// event is running while rooms and instances are replaced.
//
// A save is, with no gaps between values: the header (tag 852, the game id, the current room, the
// pending room change, transition_kind, score, lives and health with their display switches and
// captions, the cursor sprite, the drawn-frame counter and the draw switch), the globals
// (Variable_Save.h), the cameras (Camera_Manager.h), the rooms (their count, the last instance and
// tile ids, then per room index 1 and the room's record or 0) and the input state
// (IO_VirtualKeys.h).
//
// A queued save is read and checked whole before any of it is applied: a save that is cut short,
// corrupt or from another build is refused with a report and the running game stays as it was.
#pragma once

#include <cstdint>

class IBuffer;

constexpr int32_t GAME_SAVE_TAG = 852;

// game_save: the save as a file of that name in the save area; false when it was not written.
bool GameSave_ToFile(const char* name);
// game_save_buffer: the save written into the buffer at its position; false when no such buffer.
bool GameSave_ToBuffer(int32_t bufferIndex);
// game_load: reads the file (save area first, then the bundle) into a new buffer and queues it.
void GameLoad_FromFile(const char* name);
// game_load_buffer: queues the buffer, which stays the caller's; false when the buffer is missing
// or a load is queued already.
bool GameLoad_FromBuffer(int32_t bufferIndex);
// The saved game that the load-game room change (ROOM_TARGET_LOAD_GAME) loads: it goes through
// game_load's way (GameLoad_FromFile), so a missing name or file is said as game_load says it.
// Empty until set; shut-down empties it.
void GameLoad_SetPendingName(const char* name);
void GameLoad_FromPendingName();
// The frame body's first act: loads the queued save; true when a load was applied.
bool GameSave_ProcessPendingLoad();
// Whether a load waits (tests) and forgetting it and the pending name (shut-down, tests).
bool GameSave_LoadQueued();
void GameSave_ClearQueue();

// The save of the running game into a buffer at its position, and its load from the used bytes of
// a buffer (checked whole first; the buffer's position is left after the save).
void GameSave_Write(IBuffer* buffer);
bool GameSave_Read(IBuffer* buffer);
