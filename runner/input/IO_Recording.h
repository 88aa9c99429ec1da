// The -record and -playback files: each frame's input state, as the frame saw it after its input
// update, and the game clock's step into the frame.
//
// -record writes the compact form: a header of 12 bytes ("QNIR", then the form's version and the
// size of one frame record, each a little-endian uint32: 1 and 5146), then per frame the game
// clock's step into that frame, in microseconds, as its difference from the step before (the
// first frame's from 0), zigzagged (0, -1, 1, -2... written 0, 1, 2, 3...), and the bytes of the
// raw frame record (IO_WriteRawFrame) that changed since the frame before (the first frame's since
// a record of zeros): a count of runs, then per run the bytes skipped since the end of the last
// run, its length and its bytes. Every number is an unsigned LEB128 varint. A frame in which
// nothing changed, on a steady clock, takes two bytes.
//
// -playback reads the compact form and the raw form of older recordings: 5146-byte frame records
// without a header (the four bytes of "QNIR" read as a raw record's first field, the last
// character, would be a code no keyboard gives). A raw recording carries no clock: its frames
// play on the room speed's fixed step. A recording that ends leaves the frame state as last read,
// with the edges cleared every frame; one that is damaged (a frame that ends inside itself or
// writes past the record) is said once on the console and ends there, as if the file ended.
//
// The file is written unbuffered, one write per frame, so a run that crashes keeps what it
// recorded. Main thread only.
#pragma once

#include <cstdint>
#include <string>

inline constexpr char IO_RECORDING_MAGIC[4] = {'Q', 'N', 'I', 'R'};
inline constexpr uint32_t IO_RECORDING_VERSION = 1;

// Opens the file for -record (truncating) or -playback (playback wins over record); a file that
// cannot be opened, or a compact one whose header this runner does not read, is said on the
// console and leaves recording and playback doing nothing. Closes any file open before.
void IO_RecordingOpen(bool record, bool playback, const char* fileName);
void IO_RecordingClose();
// -playback was asked for: the live input is not read, even once the recording has ended.
bool IO_RecordingPlaysBack();

// Playback: reads the next frame ahead, once, so the main loop can step the game clock before
// the frame body applies it. True while a frame is there; *clockStep is its recorded step, or -1
// when the recording's form carries none.
bool IO_PlaybackNextFrame(int64_t* clockStep);
// Playback: the frame read ahead (or the next one) into the frame state; nothing once the
// recording has ended.
void IO_PlaybackFrame();
// Recording: the frame state and the game clock's step since the last recorded frame.
void IO_RecordFrame();

