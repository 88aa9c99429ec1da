// What the Ogg player (Audio_Ogg.cpp) and the sync groups (Audio_Ogg_SyncGroups.cpp) share: a
// stream's states and commands, Vorbis reading from memory, and the thread starter tests replace.
#pragma once

#include <vorbis/vorbisfile.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

constexpr uint8_t CMD_PLAY = 1, CMD_LOOP = 2, CMD_START_PAUSED = 4, CMD_STOP = 8, CMD_SET_POSITION = 16;
enum : uint32_t { ST_IDLE = 0, ST_OPENING = 1, ST_OPENED = 2, ST_PLAYING = 3, ST_LOOPING = 4, ST_ENDED = 5 };

struct OggMemory {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;
};

// Vorbis reads a sound held in memory through these.
extern const ov_callbacks OGG_MEMORY_CALLBACKS;

// Starts a decoding thread through the starter in use (COggAudio_SetThreadStarter); 0 or the error.
int OggAudio_StartThread(std::thread* thread, std::function<void()> body);

// The stream channels one thread holds, which is also how many layers a sync group takes.
int32_t OggAudio_ChannelsPerThread();

// Each audio tick: what the groups' threads wrote, and the groups that failed go.
void SyncGroups_Update();
// Every group stopped and freed (at shutdown).
void SyncGroups_DestroyAll();
