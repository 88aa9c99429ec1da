// The runner's one video player: it plays one video file at a time through the platform layer's
// media session (platform/video), hands the newest decoded frame to video_draw, plays the sound
// through the audio floor's mixer (so the master gain and the mixing apply as to every sound) and
// tells scripts with the asynchronous "Social" event, a map whose "type" is "video_start" each time
// playback starts (the first start, a resume, a seek, a loop round) and "video_end" once a video
// has closed.
//
// The player is made by the first Video_Open and kept after its video closes; it is dropped only
// when opening fails ("Video player being freed"). A video counts as open until the player is shut
// down (state 9); a second Video_Open before that is refused with "Please close video player before
// attempting to play a new one".
//
// States: 0 new, 1 opening, 2 playing, 4 stopped, 5 paused, 6 close wanted (an error, the end
// without loop, Video_Close), 7 closing, 8 closed, 9 shut down. Video_Update runs once a frame in
// the frame's draw: it moves the presentation on, takes the session's events (started → 2 and
// "video_start", paused → 5, end → a restart at 0 with loop, else 6, error → 6, closed → 8), applies
// a pending volume, closes a session in state 6 (→ 7) and shuts down a closed one (→ 9,
// "video_end"), so "video_end" comes one frame after the frame that saw the end.
//
// Every operation does nothing, or answers its default, without a player. Times are milliseconds.
// Main thread only; the decoder runs on the session's own thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/video/Video_Yuv.h"

enum VideoState : int32_t {
    VIDEO_NEW = 0,
    VIDEO_OPENING = 1,
    VIDEO_PLAYING = 2,
    VIDEO_STOPPED = 4,
    VIDEO_PAUSED = 5,
    VIDEO_CLOSE_WANTED = 6,
    VIDEO_CLOSING = 7,
    VIDEO_CLOSED = 8,
    VIDEO_SHUT_DOWN = 9,
};

// The text as given, no save-area mapping.
void Video_Open(const char* fileName);
void Video_Update();
// Copies min(4 x width x height, the frame's bytes) of the newest frame (R, G, B, A bytes, rows
// from the top); false without a session or before its first frame.
bool Video_CopyFrame(uint8_t* destination, int32_t width, int32_t height);
// The newest frame's pixels, shared and never written again; null without a session or frame.
std::shared_ptr<const std::vector<uint8_t>> Video_Frame();
// The newest frame as the decoder's 4:2:0 planes, shared and never written again; null without a
// session or frame, or for a frame that comes as pixels only.
std::shared_ptr<const video_platform::YuvPicture> Video_FramePlanes();
// From now on the decoder thread makes every frame's pixels itself: the display converts no planes.
void Video_WantPixelFrames();
// The number of the newest frame: the same number, the same pixels; 0 without a session or frame.
uint64_t Video_FrameSerial();
// 0 .. 1 (outside is held there); applied at once when the video has sound, else kept for later.
void Video_SetVolume(double volume);
// The applied volume; 1 without a player, a session or sound.
double Video_GetVolume();
void Video_EnableLoop(double value);
double Video_IsLooping();
double Video_GetDuration();
double Video_GetPosition();
void Video_SeekTo(double milliseconds);
void Video_Resume();
void Video_Pause();
void Video_Close();
// 1 opening, 2 playing, 3 paused, else 0.
double Video_GetStatus();
double Video_GetFormat();
// The frame size; 0 without a player.
double Video_GetWidth();
double Video_GetHeight();
// 0 while a video is open (a player not shut down), else -1.
double Video_GetOpenState();
int32_t Video_State();

// Tests and benchmarks that move the clock by hand: waits at most timeoutMs until the decoder has
// what the presentation needs at `milliseconds` (in place of sleeping); true when it came in time,
// false also without a session.
bool Video_WaitForDecoder(double milliseconds, int32_t timeoutMs);
// CPU seconds the current session's decoder thread has used; 0 without one.
double Video_DecoderCpuSeconds();
// video_draw's frame target, kept between calls: the surface, its buffer and their size; -4 for
// none yet.
struct VideoDrawTarget {
    int32_t surface = -4, buffer = -4, width = -4, height = -4;
    uint64_t frameSerial = 0;  // the frame the surface shows, 0 for none yet
};
VideoDrawTarget& Video_DrawTarget();

// Game end and tests: the player and its session dropped at once, no event posted, and video_draw's
// target forgotten (its surface and buffer go with every other at game end).
void Video_Shutdown();
