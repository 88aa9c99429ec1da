// The input recorder behind wbq_record_input_playback, wbq_save_input_playback and
// wbq_input_playback: records the frame input state, with the random generator's state, into a
// buffer that is saved compressed, and plays such a recording back frame by frame.
//
// A recording: s32 version 20817, the generator's seed, index and 16 state words (u32), s32 0,
// s32 frame count, s32 flags, the name as a buffer string, then one block of s32 values per
// frame: for flags bit 1 ten device blocks, else for bit 0 one (x, y, last button, current button,
// down/released/pressed of buttons 1-5, wheel up, wheel down: 21 values); then for bit 2 the
// keyboard block (last key, current key, down/released/pressed of keys 0-255, any-key pressed,
// released and down: 773 values). Messages go to the debug console and never stop the game.
#pragma once

#include <cstdint>

constexpr int32_t INPUT_RECORDING_VERSION = 20817;
constexpr int32_t INPUT_RECORD_MOUSE = 1;        // device 0
constexpr int32_t INPUT_RECORD_ALL_MICE = 2;     // devices 0-9
constexpr int32_t INPUT_RECORD_KEYBOARD = 4;

void InputRecorder_StartRecording(int32_t flags);
// Ends the recording and writes it, compressed, to the save area.
void InputRecorder_Save(const char* name);
// Reads a recording from the bundle area, else the save area; restores the random generator.
void InputRecorder_Load(const char* name);
void InputRecorder_StartPlayback();
// The frame's part, from IO_Update: records when recording, else plays when playing.
void InputRecorder_Frame();
void InputRecorder_RecordFrame();
void InputRecorder_PlayFrame();

bool InputRecorder_IsRecording();
bool InputRecorder_IsPlaying();
int32_t InputRecorder_FrameCount();
int32_t InputRecorder_FrameNumber();
// Frees the buffers and returns to idle (game end, tests).
void InputRecorder_Reset();
