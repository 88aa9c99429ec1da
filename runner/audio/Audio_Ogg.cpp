// Ogg streaming: whole-sound decoding, and the player's threads.
//
// Invariants:
//  - a thread's lock ("OggMutex") is taken before the AL context's lock, never after it;
//  - the main thread steers a channel only through its command byte and the fields beside it
//    under the thread's lock; the stream itself is opened, read, sought and closed by the poll
//    (the channel's thread, or the main thread when no thread could start) and by shutdown once the
//    thread has stopped;
//  - a playing channel keeps its two AL buffers queued on its source, each filled from its own
//    half of the channel's block, so the half a queued buffer was given is never written while
//    the source may still read it; a buffer holds whole frames only;
//  - a channel's stream (vf) is open in every state but idle and opening, and stopping it closes
//    the stream and unqueues its buffers;
//  - a thread's error text is bounded and is printed by the main thread only;
//  - a stream that gives nothing even from its start ends rather than looping forever.
#include "runner/audio/Audio_Ogg.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>

#include "runner/audio/Audio_Debug.h"
#include "runner/audio/Audio_Group.h"
#include "runner/audio/Audio_Internal.h"
#include "runner/audio/Audio_Ogg_Internal.h"
#include "runner/library/files/File_Area.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/support/Timing.h"

namespace {

// Longest sound decoded whole: past this a hostile header would make us allocate without bound.
constexpr int64_t OGG_MAX_DECODED_BYTES = int64_t(1) << 30;

// The read callback for a stream held in memory. It copies at most what is left and returns the
// number of bytes; libvorbisfile reads with an item size of 1, so bytes and items are the same
// number. At the end it copies nothing and returns 0, which the library takes as end of data.
size_t MemRead(void* ptr, size_t size, size_t count, void* source) {
    auto* m = static_cast<OggMemory*>(source);
    if (size == 0 || count == 0) return 0;
    size_t want = size * count;
    // When the product wraps around, the division no longer gives the size back. The request then
    // becomes the largest possible one, and the clamp below cuts it to the bytes left.
    if (count != 0 && want / count != size) want = SIZE_MAX;
    const size_t left = m->size - m->position;
    const size_t n = want < left ? want : left;
    std::memcpy(ptr, m->data + m->position, n);
    m->position += n;
    return n;
}

// Positions run from 0 to the size inclusive. With 100 bytes, a seek to 100 succeeds and the next
// read gives 0, a seek to 101 fails with the position left at 100, and a seek to -1 fails with the
// position unchanged.
int MemSeek(void* source, ogg_int64_t offset, int whence) {
    auto* m = static_cast<OggMemory*>(source);
    int64_t at;
    switch (whence) {
    case SEEK_SET: at = offset; break;
    case SEEK_CUR: at = int64_t(m->position) + offset; break;
    case SEEK_END: at = int64_t(m->size) + offset; break;
    default: return -1;
    }
    if (at < 0) return -1;  // before the start names no byte
    if (at > int64_t(m->size)) {
        m->position = m->size;
        return -1;
    }
    m->position = size_t(at);
    return 0;
}

// The bytes belong to the sound, not to the stream, so ov_clear has nothing to release here.
int MemClose(void*) { return 0; }
long MemTell(void* source) { return long(static_cast<OggMemory*>(source)->position); }


// ---- the player ----

struct SOggChannel {
    // The decoder keeps the address of the memory field below for as long as it is open, so a
    // channel must not be moved or copied then. The channel vectors get their size in
    // COggAudio_Init and are never resized.
    OggVorbis_File vf{};
    int32_t channels = 1, rate = 0;
    std::unique_ptr<uint8_t[]> block;  // two halves of OGG_BLOCK_BYTES
    int32_t half = 0;
    ALuint buffers[2] = {0, 0};
    ALuint source = 0;
    int32_t voiceIndex = -1;
    // The sound the poll is working with. It is replaced by nextSound only when a command is
    // taken, so the main thread can name the next sound without touching the one being decoded.
    cAudio_Sound* sound = nullptr;
    OggMemory memory;
    // Set only for a streamed sound. After a successful ov_open the decoder owns the handle, so it
    // must not be closed separately.
    FILE* file = nullptr;
    uint32_t state = ST_IDLE;
    bool loop = false;
    bool startPaused = false;  // the play command asked for the stream to begin paused
    int32_t startMs = 0;
    // Guarded by the thread's lock.
    bool active = false;
    // CMD_ bits waiting for the next poll, 0 when there are none. Poll takes them and clears them
    // in one locked step, so each command is acted on once.
    uint8_t command = 0;
    cAudio_Sound* nextSound = nullptr;
    uint32_t listenerMask = 1;
    int32_t processed = 0;
    float requestedSeconds = 0;
    int32_t requestedMs = 0;  // the thread's own copy, taken at the poll
};

// One decoding thread and the channels it serves. It holds a mutex and its address is captured by
// the running thread, so it lives behind a unique_ptr and stays put until COggAudio_Shutdown has
// joined the thread.
struct OggThread {
    int32_t index = 0;
    std::mutex lock;  // "OggMutex": before the AL context's lock, never after it
    std::condition_variable wake;
    std::string errorText;
    bool stopRequest = false;
    bool setUp = false;
    std::vector<SOggChannel> channels;
    // The commands copied out under the lock, one per channel, so that the slow decoding and the
    // AL calls in Poll run without blocking the main thread.
    std::vector<uint8_t> snapshot;
    std::thread thread;
    // Atomic because the thread's loop tests it without the lock. Poll clears it once a stop
    // request has closed every channel.
    std::atomic<bool> running{false};
    int64_t lastPoll = 0;  // microseconds; polled by the main thread when no thread could start
};

// Voices are dealt out to threads in turn: voice v belongs to thread v % threadCount, channel v /
// threadCount. With 4 threads, voice 13 is channel 3 of thread 1, and back again 3 * 4 + 1 = 13.
struct OggPlayer {
    std::vector<std::unique_ptr<OggThread>> threads;
    int32_t threadCount = 4;
    int32_t streamVoices = 0;
    bool mainThreadPolling = false;
};
OggPlayer g_ogg;

// Turns the exception of a failed thread start into a return value. An error code of 0 would read
// as success, so it becomes -1.
int StartThreadStandard(std::thread* thread, std::function<void()> body) {
    try {
        *thread = std::thread(std::move(body));
    } catch (const std::system_error& e) {
        return e.code().value() != 0 ? e.code().value() : -1;
    }
    return 0;
}
OggThreadStarter g_startThread = StartThreadStandard;

void AppendError(OggThread* t, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Takes the thread's lock itself, so it must not be called with that lock held: the mutex is not
// recursive. The same goes for ResetProcessed and for everything that calls either, such as
// StopChannel, FillBuffer and OpenChannel.
void AppendError(OggThread* t, const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::lock_guard<std::mutex> g(t->lock);
    // A line that does not fit is dropped whole, not cut. With 2000 characters waiting, a line of
    // 60 would make 2060 and is left out, while a later line of 40 still goes in. COggAudio_Update
    // empties the text each frame.
    if (t->errorText.size() + std::strlen(line) <= 2047) t->errorText += line;
}

// The played-buffer count the main thread reads (COggAudio_ChannelProgress) starts again.
void ResetProcessed(OggThread* t, SOggChannel* c) {
    std::lock_guard<std::mutex> g(t->lock);
    c->processed = 0;
}

// Brings a channel back to idle from any state; on an idle one it does nothing, so callers need
// not check first. It leaves the active flag alone, because Poll also uses it to clear the way for
// a new play, when the channel must stay active.
void StopChannel(OggThread* t, SOggChannel* c) {
    if (c->state == ST_IDLE) return;
    if (c->source != 0) {
        // AL lets only processed buffers be unqueued, and stopping the source marks all of its
        // queued buffers as processed. Without the stop, the buffer still playing would stay
        // attached.
        alSourceStop(c->source);
        int32_t queued = 0;
        alGetSourcei(c->source, AL_BUFFERS_QUEUED, &queued);
        for (int32_t i = 0; i < queued; ++i) {
            ALuint b = 0;
            alSourceUnqueueBuffers(c->source, 1, &b);
        }
    }
    // In the opening state there is no open stream to clear yet. In every later state ov_clear
    // frees the decoder and closes its file.
    if (c->state != ST_OPENING) ov_clear(&c->vf);
    if (c->file != nullptr) c->file = nullptr;  // ov_clear closed it
    c->state = ST_IDLE;
    ResetProcessed(t, c);
}

// Fills one AL buffer from the stream; the bytes read (0 at the end or on an error).
int32_t FillBuffer(OggThread* t, SOggChannel* c, ALuint buffer, bool looping) {
    // Each call writes the other half, and the buffers are queued in the same alternating order.
    // So when the older buffer has been played and comes back for refilling, the half to be
    // written is the one it was using.
    uint8_t* out = c->block.get() + size_t(c->half) * OGG_BLOCK_BYTES;
    int32_t got = 0;
    bool restarted = false;
    // One ov_read usually returns far less than asked, so reading goes on until the half is full
    // or the stream ends. A looping sound shorter than the half wraps around several times within
    // it, which leaves no gap at the loop point.
    while (got < OGG_BLOCK_BYTES) {
        int section = 0;
        // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples, as the two AL
        // formats used below expect.
        const long n = ov_read(&c->vf, reinterpret_cast<char*>(out + got), OGG_BLOCK_BYTES - got, 0, 2, 1, &section);
        if (n < 0) {
            AppendError(t, "ov_read error: %d\n", int(n));
            c->half ^= 1;
            return 0;
        }
        if (n == 0) {
            // A stream that gives nothing even from its start would loop forever: it ends instead.
            if (looping && !(restarted && got == 0)) {
                const int r = ov_raw_seek(&c->vf, 0);
                if (r == 0) {
                    restarted = true;
                    continue;
                }
                AppendError(t, "ov_raw_seek error %d\n", r);
            }
            break;
        }
        got += int32_t(n);
        // Data arrived after the rewind, so the stream is not empty and may be rewound again at
        // its next end.
        restarted = false;
    }
    if (got == 0) {
        c->half ^= 1;
        return 0;
    }
    // A stereo frame is 4 bytes, so 4098 bytes would be cut to 4096. A split frame would swap left
    // and right from there on.
    got -= got % (c->channels * 2);  // whole frames only
    alBufferData(buffer, c->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, out, got, c->rate);
    c->half ^= 1;
    return got;
}

void ReadInfo(SOggChannel* c) {
    const vorbis_info* info = ov_info(&c->vf, -1);
    c->channels = info != nullptr ? info->channels : 1;
    c->rate = info != nullptr ? int32_t(info->rate) : 0;
}

// Takes a freshly opened channel to a playing source: format check, seek, two filled buffers, then
// play. Whenever it gives up it closes the stream and clears active, which is how COggAudio_Update
// learns that the voice can be released.
void StartChannel(OggThread* t, SOggChannel* c) {
    c->state = c->loop ? ST_LOOPING : ST_PLAYING;
    // Must come before the first FillBuffer, which uses the channel count and rate to cut frames
    // and to label the buffer.
    ReadInfo(c);
    ResetProcessed(t, c);
    if (c->channels < 1 || c->channels > 2 || c->rate <= 0) {
        AppendError(t, "Ogg stream of %d channels at %d Hz is not supported\n", c->channels, c->rate);
        StopChannel(t, c);
        std::lock_guard<std::mutex> g(t->lock);
        c->active = false;
        return;
    }
    // Looping is the decoder's job, never the source's.
    alSourcei(c->source, AL_BUFFER, 0);
    if (const ALenum error = alGetError(); error != AL_NO_ERROR) AppendError(t, "AL Error %x detaching buffer\n", error);
    alSourcei(c->source, AL_LOOPING, 0);
    if (const ALenum error = alGetError(); error != AL_NO_ERROR) AppendError(t, "AL Error %x set looping to false\n", error);
    // The float decoder seeks in seconds.
    if (c->startMs > 0) ov_time_seek(&c->vf, double(c->startMs) / 1000.0);
    c->half = 0;
    if (FillBuffer(t, c, c->buffers[0], c->state == ST_LOOPING) == 0) {
        StopChannel(t, c);
        std::lock_guard<std::mutex> g(t->lock);
        c->active = false;
        return;
    }
    // A sound that fits into the first buffer leaves nothing for the second, so only one is
    // queued. Once that one has played, the next poll's refill returns 0, the channel becomes
    // ended and, with an empty queue, is stopped.
    const bool second = FillBuffer(t, c, c->buffers[1], c->state == ST_LOOPING) > 0;
    alSourceQueueBuffers(c->source, second ? 2 : 1, c->buffers);
    alSetPlayListenerMask(c->listenerMask);
    alSourcePlay(c->source);
    // Paused before its first block arrived: it begins where it would have, waiting for a resume.
    if (c->startPaused) alSourcePause(c->source);
}

// Opens the sound from its file or from its bytes in memory. On false nothing stays open: a failed
// ov_open leaves the file with the caller, which is why it is closed here.
bool OpenChannel(OggThread* t, SOggChannel* c) {
    cAudio_Sound* s = c->sound;
    if (s == nullptr) return false;
    if (s->streamed) {
        FILE* f = std::fopen(s->streamPath.c_str(), "rb");
        if (f == nullptr) {
            AppendError(t, "Could not open Ogg file %s\n", s->streamPath.c_str());
            return false;
        }
        const int r = ov_open(f, &c->vf, nullptr, 0);
        if (r != 0) {
            std::fclose(f);
            AppendError(t, "ov_open error %d\n", r);
            return false;
        }
        c->file = f;
        return true;
    }
    c->memory = OggMemory{s->audioData, s->audioDataLength, 0};
    const int r = ov_open_callbacks(&c->memory, &c->vf, nullptr, 0, OGG_MEMORY_CALLBACKS);
    if (r != 0) {
        AppendError(t, "ov_open_callbacks error %d\n", r);
        return false;
    }
    return true;
}

// One round over a thread's channels: take the commands under the lock, carry them out, then
// refill what has been played. Only one thread may run it for a given OggThread, since the decoder
// state is used without the lock.
void Poll(OggThread* t) {
    bool stop;
    {
        std::lock_guard<std::mutex> g(t->lock);
        stop = t->stopRequest;
        for (size_t i = 0; i < t->channels.size(); ++i) {
            SOggChannel& c = t->channels[i];
            t->snapshot[i] = c.command;
            // Whole milliseconds, with the fraction cut off: 1.5 seconds becomes 1500. The copy
            // lets the rest of the round use the position without the lock.
            c.requestedMs = int32_t(c.requestedSeconds * 1000.0f);
            if (c.command != 0) c.sound = c.nextSound;
            c.command = 0;
        }
    }
    if (stop) {
        for (SOggChannel& c : t->channels) {
            StopChannel(t, &c);
            std::lock_guard<std::mutex> g(t->lock);
            c.active = false;
        }
        t->running = false;
        return;
    }
    for (size_t i = 0; i < t->channels.size(); ++i) {
        SOggChannel* c = &t->channels[i];
        const uint8_t snap = t->snapshot[i];
        // A play also stops whatever the channel was doing, since its source, buffers and decoder
        // are about to be reused. Unlike a plain stop, it then goes on below and keeps the channel
        // active.
        if ((snap & CMD_PLAY) != 0 || snap == CMD_STOP) {
            StopChannel(t, c);
            if (snap == CMD_STOP) {
                std::lock_guard<std::mutex> g(t->lock);
                c->active = false;
                continue;
            }
        } else if (snap == 0 && c->state == ST_IDLE) {
            continue;
        }
        if ((snap & CMD_PLAY) != 0) {
            // Set before the open so that the state tells StopChannel there is no decoder to
            // clear. It becomes opened only once OpenChannel has succeeded.
            c->state = ST_OPENING;
            c->loop = (snap & CMD_LOOP) != 0;
            c->startPaused = (snap & CMD_START_PAUSED) != 0;
            // A position that arrived together with the play is used as the start, so a seek made
            // before the poll has picked up the play is not lost.
            c->startMs = (snap & CMD_SET_POSITION) != 0 ? c->requestedMs : 0;
            if (OpenChannel(t, c)) {
                c->state = ST_OPENED;
                StartChannel(t, c);
            } else {
                c->state = ST_IDLE;
                std::lock_guard<std::mutex> g(t->lock);
                c->active = false;
            }
        } else if (snap == CMD_SET_POSITION && c->state != ST_IDLE) {
            // Read before the stop below, which would wipe out a pause. A paused stream is started
            // again after the seek and then paused at once, so it waits at its new position.
            const ALenum before = [&] {
                int32_t st = 0;
                alGetSourcei(c->source, AL_SOURCE_STATE, &st);
                return st;
            }();
            // The queued buffers hold sound from the old position. They must all come off the
            // queue before their halves are overwritten with data from the new one.
            alSourceStop(c->source);
            int32_t queued = 0;
            alGetSourcei(c->source, AL_BUFFERS_QUEUED, &queued);
            for (int32_t k = 0; k < queued; ++k) {
                ALuint b = 0;
                alSourceUnqueueBuffers(c->source, 1, &b);
            }
            ResetProcessed(t, c);
            ov_time_seek(&c->vf, double(c->requestedMs) / 1000.0);
            c->startMs = c->requestedMs;
            const bool looping = c->state == ST_LOOPING;
            if (FillBuffer(t, c, c->buffers[0], looping) == 0) {
                StopChannel(t, c);
                std::lock_guard<std::mutex> g(t->lock);
                c->active = false;
                continue;
            }
            const bool second = FillBuffer(t, c, c->buffers[1], looping) > 0;
            alSourceQueueBuffers(c->source, second ? 2 : 1, c->buffers);
            alSetPlayListenerMask(c->listenerMask);
            alSourcePlay(c->source);
            alSourcei(c->source, AL_SAMPLE_OFFSET, 0);
            if (before == AL_PAUSED) alSourcePause(c->source);
        }
        if (c->state == ST_IDLE) continue;
        // Every played buffer leaves the queue before any is queued again: a source that ran dry
        // then starts at the first refilled one, never at one it has played.
        int32_t processed = 0;
        alGetSourcei(c->source, AL_BUFFERS_PROCESSED, &processed);
        ALuint played[std::extent_v<decltype(SOggChannel::buffers)>] = {};
        // The channel owns two buffers and played has two slots, so a larger count must not run
        // past the array.
        processed = std::min(processed, int32_t(std::size(played)));
        for (int32_t k = 0; k < processed; ++k) {
            alSourceUnqueueBuffers(c->source, 1, &played[k]);
            std::lock_guard<std::mutex> g(t->lock);
            ++c->processed;
        }
        for (int32_t k = 0; k < processed; ++k) {
            // Once the stream has ended, a second played buffer is not refilled; it stays off the
            // queue, and the source plays out whatever is still queued.
            if (c->state == ST_ENDED) continue;
            if (FillBuffer(t, c, played[k], c->state == ST_LOOPING) == 0)
                c->state = ST_ENDED;
            else
                alSourceQueueBuffers(c->source, 1, &played[k]);
        }
        int32_t state = 0, queued = 0;
        alGetSourcei(c->source, AL_SOURCE_STATE, &state);
        alGetSourcei(c->source, AL_BUFFERS_QUEUED, &queued);
        // Also reached when decoding fell behind and the source ran dry: the refilled buffers are
        // queued by now, so it is simply started again. A paused source is not in the stopped
        // state and is left alone.
        if (state == AL_STOPPED) {
            // A stream that has ended still plays what it queued before the source ran dry.
            if (c->state == ST_ENDED && queued == 0) {
                StopChannel(t, c);
                std::lock_guard<std::mutex> g(t->lock);
                c->active = false;
            } else {
                alSetPlayListenerMask(c->listenerMask);
                alSourcePlay(c->source);
            }
        }
    }
}

// Polls are spaced from start to start, so time spent decoding comes off the wait: after a poll of
// 5 ms the thread waits 11 ms, and after one longer than 16 ms it does not wait at all.
void ThreadMain(OggThread* t) {
    using Clock = std::chrono::steady_clock;
    while (t->running) {
        const auto start = Clock::now();
        Poll(t);
        // Poll has just carried out the stop request, so there is nothing left to wait for.
        if (!t->running) break;
        std::unique_lock<std::mutex> g(t->lock);
        // Only a stop request ends the wait early. A play, stop or seek command is picked up by
        // the next regular poll.
        t->wake.wait_until(g, start + std::chrono::milliseconds(16), [t] { return t->stopRequest; });
    }
}

// Builds a thread's blocks and AL buffers and starts it the first time one of its voices is
// needed; later calls return it as it is. The AL context and the source ids must exist by then,
// because each channel copies its source id here.
OggThread* SetUpThread(int32_t index) {
    if (index < 0 || index >= int32_t(g_ogg.threads.size())) return nullptr;
    OggThread* t = g_ogg.threads[size_t(index)].get();
    if (t->setUp) return t;
    for (SOggChannel& c : t->channels) {
        c.block.reset(new uint8_t[size_t(2) * OGG_BLOCK_BYTES]());
        Audio_CheckALError("SOggChannel before alGenBuffers");
        alGenBuffers(2, c.buffers);
        Audio_CheckALError("SOggChannel alGenBuffers");
        const int32_t voice = c.voiceIndex;
        c.source = voice >= 0 && size_t(voice) < Audio_State().sourceIds.size() ? Audio_State().sourceIds[size_t(voice)] : 0;
    }
    t->stopRequest = false;
    // Must be true before the thread starts, since ThreadMain tests it first and would otherwise
    // return without polling.
    t->running = true;
    t->setUp = true;
    const int error = g_startThread(&t->thread, [t] { ThreadMain(t); });
    if (error != 0) {
        // The streams still play: COggAudio_Update polls this thread's channels itself.
        MainConsole->Printf("Error %d creating ogg thread, swapping to main thread polling\n", error);
        g_ogg.mainThreadPolling = true;
        t->lastPoll = 0;
    }
    return t;
}

// The way in for calls that command a channel; it may start the thread. A null result means the
// voice is beyond the streaming voices or the player has no threads. The query functions index the
// channel directly, so that asking never starts a thread.
SOggChannel* ChannelFor(int32_t voiceIndex, OggThread** thread) {
    if (voiceIndex < 0 || voiceIndex >= g_ogg.streamVoices) return nullptr;
    OggThread* t = SetUpThread(voiceIndex % g_ogg.threadCount);
    if (t == nullptr) return nullptr;
    const size_t channel = size_t(voiceIndex / g_ogg.threadCount);
    if (channel >= t->channels.size()) return nullptr;
    *thread = t;
    return &t->channels[channel];
}


}  // namespace

const ov_callbacks OGG_MEMORY_CALLBACKS = {MemRead, MemSeek, MemClose, MemTell};

// Uses the same replaceable starter as the player's own threads, so a starter set with
// COggAudio_SetThreadStarter applies here too.
int OggAudio_StartThread(std::thread* thread, std::function<void()> body) { return g_startThread(thread, std::move(body)); }

int32_t OggAudio_ChannelsPerThread() { return g_ogg.threadCount > 0 ? g_ogg.streamVoices / g_ogg.threadCount : 0; }

// Decodes a whole stream to 16-bit samples. A false return can still leave the format and the
// samples decoded so far in out. A read error in mid-stream ends the decoding but returns true,
// with the reason in why.
bool Ogg_DecodeMemory(const uint8_t* data, size_t size, OggDecoded* out, std::string* why) {
    *out = OggDecoded{};
    if (data == nullptr || size == 0) {
        if (why) *why = "no data";
        return false;
    }
    OggMemory memory{data, size, 0};
    OggVorbis_File vf;
    const int opened = ov_open_callbacks(&memory, &vf, nullptr, 0, OGG_MEMORY_CALLBACKS);
    if (opened != 0) {
        if (why) *why = "not an Ogg Vorbis stream (" + std::to_string(opened) + ")";
        return false;
    }
    const vorbis_info* info = ov_info(&vf, -1);
    if (info == nullptr || info->channels < 1 || info->channels > 2 || info->rate <= 0) {
        if (why) *why = "only mono and stereo streams are supported";
        ov_clear(&vf);
        return false;
    }
    out->channels = info->channels;
    out->rate = int32_t(info->rate);
    out->totalFrames = ov_pcm_total(&vf, -1);
    const int64_t frameBytes = int64_t(out->channels) * 2;
    // The frame total comes from the data, so memory is reserved only when it is positive and
    // within the limit. For stereo at 4 bytes a frame, 1 << 30 bytes allows 268435456 frames.
    if (out->totalFrames > 0 && out->totalFrames <= OGG_MAX_DECODED_BYTES / frameBytes)
        out->samples.reserve(size_t(out->totalFrames * out->channels));
    char block[8192];
    bool ok = true;
    for (;;) {
        int section = 0;
        const long n = ov_read(&vf, block, sizeof block, 0, 2, 1, &section);
        if (n == 0) break;
        if (n < 0) {
            if (why) *why = "ov_read error: " + std::to_string(n);
            break;
        }
        // A section may change its channel count: such a stream cannot be held as one block.
        const vorbis_info* now = ov_info(&vf, -1);
        if (now == nullptr || now->channels != out->channels) {
            if (why) *why = "the channel count changes inside the stream";
            ok = false;
            break;
        }
        // Checked again while decoding, because the stream may hold more than its total said. The
        // sum is in bytes, two for each sample held plus the new block.
        if (int64_t(out->samples.size()) * 2 + n > OGG_MAX_DECODED_BYTES) {
            if (why) *why = "too long to decode whole";
            ok = false;
            break;
        }
        const size_t at = out->samples.size();
        out->samples.resize(at + size_t(n) / 2);
        std::memcpy(out->samples.data() + at, block, size_t(n) & ~size_t(1));
    }
    ov_clear(&vf);
    // Drops a frame that is not complete: 7 samples of a stereo stream become 6.
    out->samples.resize(out->samples.size() - out->samples.size() % size_t(out->channels));
    return ok;
}

// Returns a new AL buffer with the decoded sound, or 0 when there is none, and sets the sound's
// rate and channel count only on success. The caller has to delete the buffer.
uint32_t Ogg_DecompressSound(cAudio_Sound* s) {
    if (s->audioData == nullptr || s->audioDataLength == 0) return 0;
    DebugConsole->Printf("Decoding ogg %s ...\n", s->fileName.c_str());
    OggDecoded decoded;
    std::string why;
    // Gives up only when not even the format was read. If decoding stopped later, channels is
    // already set and the samples gathered so far are used.
    if (!Ogg_DecodeMemory(s->audioData, s->audioDataLength, &decoded, &why) && decoded.channels == 0) {
        MainConsole->Printf("Error %s opening ogg stream for %s\n", why.c_str(), s->fileName.c_str());
        return 0;
    }
    const int64_t bytes = int64_t(decoded.samples.size()) * 2;
    // One second of stereo at 44100 Hz should give 44100 * 2 * 2 = 176400 bytes. A difference is
    // reported, but the sound is still used.
    const int64_t expected = decoded.totalFrames * decoded.channels * 2;
    if (bytes != expected) MainConsole->Printf("Ogg unexpected decompressed size: %lld (expected: %lld)\n",
                                               static_cast<long long>(bytes), static_cast<long long>(expected));
    if (bytes == 0) return 0;
    // The AL buffer owns its samples and frees them with free().
    void* block = std::malloc(size_t(bytes));
    if (block == nullptr) {
        MainConsole->Printf("ERROR: failed to allocate buffer of %lld bytes for sound %s\n",
                            static_cast<long long>(bytes), s->fileName.c_str());
        return 0;
    }
    std::memcpy(block, decoded.samples.data(), size_t(bytes));
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    // The cast to 32 bits cannot overflow, because decoding stops at 1 << 30 bytes.
    alBufferData(buffer, decoded.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, block, int32_t(bytes),
                 decoded.rate);
    if (Audio_CheckALError("DecompressOgg: alBufferData") != AL_NO_ERROR || buffer == 0) {
        std::free(block);
        if (buffer != 0) alDeleteBuffers(1, &buffer);
        return 0;
    }
    // Handed over only after the error check. Until this call the block is freed here on failure;
    // from here on the AL buffer frees it.
    alBufferOwnData(buffer);
    s->sampleRate = decoded.rate;
    s->channels = decoded.channels;
    return buffer;
}

// Lays out threads and channels but starts nothing; SetUpThread does that on first use. Any
// earlier player is shut down first, so its threads are joined before their records go.
void COggAudio_Init(int32_t threads, int32_t voices) {
    COggAudio_Shutdown();
    g_ogg.threadCount = threads > 0 ? threads : 4;
    // Rounded down so that every thread gets the same number of channels: 30 voices on 4 threads
    // give 28 streaming voices, 7 per thread, and voices 28 and 29 cannot stream.
    g_ogg.streamVoices = voices - voices % g_ogg.threadCount;
    for (int32_t i = 0; i < g_ogg.threadCount; ++i) {
        auto t = std::make_unique<OggThread>();
        t->index = i;
        const int32_t perThread = g_ogg.streamVoices / g_ogg.threadCount;
        t->channels = std::vector<SOggChannel>(size_t(perThread));
        t->snapshot.assign(size_t(perThread), 0);
        for (int32_t k = 0; k < perThread; ++k) t->channels[size_t(k)].voiceIndex = k * g_ogg.threadCount + i;
        g_ogg.threads.push_back(std::move(t));
    }
}

void COggAudio_ChannelOf(int32_t voiceIndex, int32_t* thread, int32_t* channel) {
    *thread = voiceIndex % g_ogg.threadCount;
    *channel = voiceIndex / g_ogg.threadCount;
}

// Fills in rate, channels, frame count and length by opening the stream briefly, and for a
// streamed sound first finds and keeps its path. If anything fails, the format fields keep their
// old values.
void COggAudio_ReadStreamInfo(cAudio_Sound* s) {
    if (s->streamed && s->streamPath.empty()) {
        const std::string mapped = LoadSave_MapBundlePath(s->fileName.c_str());
        FILE* f = mapped.empty() ? nullptr : std::fopen(mapped.c_str(), "rb");
        if (f == nullptr) {
            MainConsole->Printf("can't find file for %s at %s\n", s->fileName.c_str(), mapped.c_str());
            return;
        }
        std::fclose(f);
        s->streamPath = mapped;
    }
    OggVorbis_File vf;
    OggMemory memory{s->audioData, s->audioDataLength, 0};
    FILE* f = nullptr;
    int r;
    if (s->streamed) {
        f = std::fopen(s->streamPath.c_str(), "rb");
        if (f == nullptr) return;
        r = ov_open(f, &vf, nullptr, 0);
        // After a failed ov_open the file is still ours to close. After a successful one, ov_clear
        // at the end closes it.
        if (r != 0) std::fclose(f);
    } else {
        if (s->audioData == nullptr) return;
        r = ov_open_callbacks(&memory, &vf, nullptr, 0, OGG_MEMORY_CALLBACKS);
    }
    if (r != 0) return;
    const vorbis_info* info = ov_info(&vf, -1);
    const int64_t total = ov_pcm_total(&vf, -1);
    if (info != nullptr && info->rate > 0) {
        s->sampleRate = int32_t(info->rate);
        s->channels = info->channels;
        s->totalFrames = total;
        // 441000 frames at 44100 Hz give 10 seconds. A total of 0 or an error value gives a length
        // of 0.
        s->length = total > 0 ? float(double(total) / double(info->rate)) : 0.0f;
    }
    ov_clear(&vf);
}

// Leaves a play command for the poll and returns the channel's index within its thread, or -1 when
// the sound has no data or the voice cannot stream. The file is opened later by the poll, so a
// failure there shows only as the channel turning inactive.
int32_t COggAudio_PlaySound(cAudio_Sound* s, CNoise* voice) {
    if (s->streamed && s->streamPath.empty()) {
        MainConsole->Printf("COggAudio::PlaySound- could not find audio file for sound %s\n", s->fileName.c_str());
        return -1;
    }
    if (!s->streamed && (s->audioData == nullptr || s->audioDataLength == 0)) return -1;
    OggThread* t = nullptr;
    SOggChannel* c = ChannelFor(voice->sourceIndex, &t);
    if (c == nullptr) return -1;
    {
        std::lock_guard<std::mutex> g(t->lock);
        uint8_t command = CMD_PLAY;
        // A start offset of -1 means the sound's own track position. Only a position above 0 needs
        // a seek; otherwise the stored seconds are set to 0, so that COggAudio_ChannelProgress
        // does not report an old start.
        const float at = voice->startOffset != -1.0f ? voice->startOffset : s->trackPosition;
        if (at > 0) {
            command |= CMD_SET_POSITION;
            c->requestedSeconds = at;
        } else {
            c->requestedSeconds = 0;
        }
        if (voice->loop) command |= CMD_LOOP;
        // Assigned, not merged, so a stop or an earlier play that the poll has not taken yet is
        // replaced.
        c->command = command;
        c->listenerMask = voice->listenerMask;
        c->nextSound = s;
        // Set here and not by the poll: COggAudio_Update releases voices whose channel is
        // inactive, and would drop this one before its stream had been opened.
        c->active = true;
        c->processed = 0;
        alBufferName(c->buffers[0], s->fileName.c_str());
        alBufferName(c->buffers[1], s->fileName.c_str());
    }
    t->wake.notify_one();
    return voice->sourceIndex / g_ogg.threadCount;
}

// Replaces any waiting command, so a play not yet picked up never starts. The source falls silent
// and the stream closes only at the poll, and until then the channel still counts as active.
void COggAudio_Stop(int32_t voiceIndex) {
    OggThread* t = nullptr;
    SOggChannel* c = ChannelFor(voiceIndex, &t);
    if (c == nullptr) return;
    {
        std::lock_guard<std::mutex> g(t->lock);
        c->command = CMD_STOP;
    }
    t->wake.notify_one();
}

// Only the part the source cannot do itself: a stream whose play command waits for the poll.
void COggAudio_Pause(int32_t voiceIndex) {
    OggThread* t = nullptr;
    SOggChannel* c = ChannelFor(voiceIndex, &t);
    if (c == nullptr) return;
    // Held over both the state query and the change to the command, so the poll cannot take the
    // command in between. The AL call inside keeps the required order, thread lock first.
    std::lock_guard<std::mutex> g(t->lock);
    int32_t state = 0;
    alGetSourcei(c->source, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING)
        alSourcePause(c->source);
    else if (state != AL_PAUSED && (c->command & CMD_PLAY) != 0)
        c->command |= CMD_START_PAUSED;
}

void COggAudio_Resume(int32_t voiceIndex) {
    OggThread* t = nullptr;
    SOggChannel* c = ChannelFor(voiceIndex, &t);
    if (c == nullptr) return;
    std::lock_guard<std::mutex> g(t->lock);
    int32_t state = 0;
    alGetSourcei(c->source, AL_SOURCE_STATE, &state);
    if (state == AL_PAUSED) {
        alSetPlayListenerMask(c->listenerMask);
        alSourcePlay(c->source);
    } else if (state != AL_PLAYING) {
        // Takes back a pause that is still waiting with its play command, so the stream will start
        // playing normally.
        c->command &= uint8_t(~CMD_START_PAUSED);
    }
}

void COggAudio_SetPosition(int32_t voiceIndex, float seconds) {
    OggThread* t = nullptr;
    SOggChannel* c = ChannelFor(voiceIndex, &t);
    if (c == nullptr) return;
    std::lock_guard<std::mutex> g(t->lock);
    // Merged into the waiting command, so a play still to be carried out keeps its bits and begins
    // at this position.
    c->command |= CMD_SET_POSITION;
    c->requestedSeconds = seconds;
}

bool COggAudio_ChannelActive(int32_t voiceIndex) {
    if (voiceIndex < 0 || voiceIndex >= g_ogg.streamVoices) return false;
    OggThread* t = g_ogg.threads[size_t(voiceIndex % g_ogg.threadCount)].get();
    if (!t->setUp) return false;
    std::lock_guard<std::mutex> g(t->lock);
    return t->channels[size_t(voiceIndex / g_ogg.threadCount)].active;
}

// Gives the two parts of a playback position: where the stream was started or last sought to, and
// how many buffers have been played since. Both are read under one lock, so they belong together
// unless a seek is still waiting. False means the channel was never set up.
bool COggAudio_ChannelProgress(int32_t voiceIndex, int32_t* processed, float* startSeconds) {
    if (voiceIndex < 0 || voiceIndex >= g_ogg.streamVoices) return false;
    OggThread* t = g_ogg.threads[size_t(voiceIndex % g_ogg.threadCount)].get();
    if (!t->setUp) return false;
    std::lock_guard<std::mutex> g(t->lock);
    const SOggChannel& c = t->channels[size_t(voiceIndex / g_ogg.threadCount)];
    *processed = c.processed;
    *startSeconds = c.requestedSeconds;
    return true;
}

// The player's part of the frame on the main thread. Main-thread polling runs before the voices
// are checked, so a stream that ends in that poll has its voice released in the same frame.
void COggAudio_Update() {
    for (auto& owned : g_ogg.threads) {
        OggThread* t = owned.get();
        if (!t->setUp) continue;
        std::string text;
        {
            std::lock_guard<std::mutex> g(t->lock);
            // Swapped out under the lock and printed after it, so the decoding thread never waits
            // for the console.
            text.swap(t->errorText);
        }
        if (!text.empty()) MainConsole->Printf("ThreadIndex:(%d): %s", t->index, text.c_str());
        // The flag is shared by all threads, but only a thread that failed to start is not
        // joinable. The others poll themselves and must not be polled from here as well.
        if (g_ogg.mainThreadPolling && !t->thread.joinable()) {
            const int64_t now = Timing_GetMicroseconds();
            if (now - t->lastPoll > 15000) {
                t->lastPoll = now;
                Poll(t);
            }
        }
    }
    SyncGroups_Update();
    for (auto& owned : Audio_State().voices) {
        CNoise* v = owned.get();
        if (!v->active || !v->compressed) continue;
        if (!COggAudio_ChannelActive(v->sourceIndex)) Audio_ReleaseVoice(v);
    }
}

// Stops and joins every thread before touching its channels, then deletes their buffers. It must
// run while the AL sources and context still exist.
void COggAudio_Shutdown() {
    SyncGroups_DestroyAll();
    for (auto& owned : g_ogg.threads) {
        OggThread* t = owned.get();
        if (!t->setUp) continue;
        {
            std::lock_guard<std::mutex> g(t->lock);
            t->stopRequest = true;
        }
        t->wake.notify_one();
        if (t->thread.joinable()) t->thread.join();
        // The thread has stopped every stream; what is left are the channels' AL buffers.
        for (SOggChannel& c : t->channels) {
            // After a joined thread the channels are idle and this does nothing. Where the main
            // thread was polling, this is what closes the streams and takes the buffers off their
            // sources, which AL requires before they can be deleted.
            StopChannel(t, &c);
            alDeleteBuffers(2, c.buffers);
        }
        alGetError();
    }
    g_ogg.threads.clear();
    g_ogg.mainThreadPolling = false;
}

// Null brings back the standard starter. Threads already set up are not affected.
void COggAudio_SetThreadStarter(OggThreadStarter starter) {
    g_startThread = starter != nullptr ? starter : StartThreadStandard;
}
bool COggAudio_MainThreadPolling() { return g_ogg.mainThreadPolling; }

