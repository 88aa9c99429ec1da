// Ogg Vorbis sounds over vorbisfile: decoding a whole sound into one AL buffer, and the Ogg player
// (COggAudio) whose four threads stream every other compressed sound 16 KB at a time through two
// AL buffers kept queued on the voice's source. The main thread steers a stream only through a
// command byte under the thread's lock; everything a thread has to say waits in its error text
// until the main thread prints it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct cAudio_Sound;
struct CNoise;

// Bytes of one streaming block: half of a channel's sample block.
constexpr int32_t OGG_BLOCK_BYTES = 16384;

// The whole of an Ogg Vorbis image as interleaved 16-bit samples. False with a reason for data that
// is not Ogg Vorbis, has more than two channels or is too long to hold; a decode error keeps what
// came before it and says so in why.
struct OggDecoded {
    std::vector<int16_t> samples;
    int32_t channels = 0;
    int32_t rate = 0;
    int64_t totalFrames = -1;  // what the stream declares; -1 when it cannot tell
};
bool Ogg_DecodeMemory(const uint8_t* data, size_t size, OggDecoded* out, std::string* why);

// DecompressOgg: one AL buffer owning the whole sound's samples, or 0 with a line.
uint32_t Ogg_DecompressSound(cAudio_Sound* sound);

// The Ogg player. voices: the number of AL sources; a voice v is served by thread v mod 4,
// channel v div 4.
void COggAudio_Init(int32_t threads, int32_t voices);
// Starts the voice's stream; its channel index, or -1 when the sound has nothing to stream from.
int32_t COggAudio_PlaySound(cAudio_Sound* sound, CNoise* voice);
void COggAudio_Stop(int32_t voiceIndex);
void COggAudio_SetPosition(int32_t voiceIndex, float seconds);
// Pausing a voice whose stream waits for its first poll makes it begin paused; resuming it before
// then lets it begin playing. Otherwise they pause and resume the voice's source.
void COggAudio_Pause(int32_t voiceIndex);
void COggAudio_Resume(int32_t voiceIndex);
// Length, rate, channels and total frames of the sound, read from its stream.
void COggAudio_ReadStreamInfo(cAudio_Sound* sound);
// Starts a thread running body: 0, or the system's error code when it refuses. Tests force a
// refusal; nullptr restores the standard starter. An Ogg thread that cannot start switches the
// process to main-thread polling: COggAudio_Update then polls its channels every 15 ms or more.
using OggThreadStarter = int (*)(std::thread* thread, std::function<void()> body);
void COggAudio_SetThreadStarter(OggThreadStarter starter);
bool COggAudio_MainThreadPolling();
// Each audio tick: prints what the threads wrote and finishes the voices whose streams ended.
void COggAudio_Update();
// Threads stopped and joined, every channel closed.
void COggAudio_Shutdown();
// The thread and channel serving a voice index (tests, the track position).
void COggAudio_ChannelOf(int32_t voiceIndex, int32_t* thread, int32_t* channel);
// True while the voice's channel is streaming (its active flag).
bool COggAudio_ChannelActive(int32_t voiceIndex);
// Blocks a voice's channel has handed to its source since it started, and its requested seconds.
bool COggAudio_ChannelProgress(int32_t voiceIndex, int32_t* processed, float* startSeconds);

// Sync groups: compressed sounds played in lock-step as layers of one piece, each group decoding
// and summing its layers on a thread of its own and playing the sum through one source. A group
// number names a slot; emptied slots are taken again by the next group made.
int32_t COggAudio_CreateSyncGroup(bool loop);
// The layer's number in the group, or -1 when the group is full or does not exist.
int32_t COggAudio_AddToSyncGroup(int32_t group, cAudio_Sound* sound);
void COggAudio_StartSyncGroup(int32_t group);
void COggAudio_StopSyncGroup(int32_t group);
void COggAudio_PauseSyncGroup(int32_t group);
void COggAudio_ResumeSyncGroup(int32_t group);
bool COggAudio_SyncGroupIsPlaying(int32_t group);
// Seconds into the group; -1 for a group that does not exist.
double COggAudio_SyncGroupTrackPosition(int32_t group);
void COggAudio_DestroySyncGroup(int32_t group);
// The group the debug overlay shows; -1 for none.
void COggAudio_DebugSyncGroup(int32_t group);
int32_t COggAudio_DebugSyncGroupNumber();
// How often the group's source ran dry and was restarted.
int32_t COggAudio_SyncGroupDryRuns(int32_t group);
// audio_play_in_sync_group: checks the sound, then adds it to the group; the layer or -1.
int32_t Audio_PlayInSyncGroup(int32_t group, int32_t soundId);
// Tests: groups made while this is off get no thread, and COggAudio_SyncGroupPass runs one pass of
// it by hand (false once the group has stopped for good).
void COggAudio_SetSyncThreads(bool threads);
bool COggAudio_SyncGroupPass(int32_t group);
// The AL source a group plays through (tests, the debug overlay); 0 for no group.
uint32_t COggAudio_SyncGroupSource(int32_t group);
