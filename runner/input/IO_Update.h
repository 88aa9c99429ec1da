// The input side of every frame (IO_Update), and the raw frame record: the frame input state
// (IOFrameInput up to mouseYCopy, little-endian) as 5146 bytes, the unit of the -record and
// -playback files (IO_Recording.h). While a -playback file drives the input, live input and the
// input script are ignored.
#pragma once

#include <cstdint>

constexpr int32_t IO_RAW_FRAME_BYTES = 5146;

// Start-up, after the window is made: clears the input state, sets the key map to the identity,
// makes the virtual-key table, opens the -record or -playback file when one is named (playback
// wins over record; IO_RecordingOpen) and starts the input script (IO_Script.h) from its first
// frame. A file that cannot be opened leaves recording and playback doing nothing.
void IO_Init(bool record, bool playback, const char* fileName);
// Once per frame, before the step: clear the frame edges, then either play the next recorded
// frame or play the input script's frame, latch the live input, poll the gamepads and test the
// virtual keys; then the recorder's frame; then the frame is recorded.
void IO_Update();
// Game end: closes the recording file and frees the virtual keys.
void IO_Shutdown();

// The frame state as one raw record, and back (tests and the recording).
void IO_WriteRawFrame(uint8_t (&record)[IO_RAW_FRAME_BYTES]);
void IO_ReadRawFrame(const uint8_t (&record)[IO_RAW_FRAME_BYTES]);

// Polls the gamepads after the latch; nothing until the gamepad layer installs its poll.
void IO_SetGamepadPoll(void (*poll)());
