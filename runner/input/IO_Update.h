// The input side of every frame (IO_Update) and the raw input recording behind the -record and
// -playback start options.
//
// A raw recording is a sequence of 5146-byte frame records without a header, each a copy of the
// frame input state after the frame's update (IOFrameInput up to mouseYCopy, little-endian). While
// a -playback file drives the input, live input is ignored; a file that ends (or ends inside a
// record) leaves the frame state as last read, with the edges still cleared every frame.
#pragma once

#include <cstdint>

constexpr int32_t IO_RAW_FRAME_BYTES = 5146;

// Start-up, after the window is made: clears the input state, sets the key map to the identity,
// makes the virtual-key table and opens the raw recording file when -record or -playback named one (playback wins over record).
// A file that cannot be opened leaves recording and playback doing nothing.
void IO_Init(bool record, bool playback, const char* fileName);
// Once per frame, before the step: clear the frame edges, then either read the next raw record or
// latch the live input, poll the gamepads and test the virtual keys; then the recorder's frame;
// then the raw record is written.
void IO_Update();
// Game end: closes the raw recording file and frees the virtual keys.
void IO_Shutdown();

// The frame state as one raw record, and back (tests and the recorder).
void IO_WriteRawFrame(uint8_t (&record)[IO_RAW_FRAME_BYTES]);
void IO_ReadRawFrame(const uint8_t (&record)[IO_RAW_FRAME_BYTES]);

// Polls the gamepads after the latch; nothing until the gamepad layer installs its poll.
void IO_SetGamepadPoll(void (*poll)());
