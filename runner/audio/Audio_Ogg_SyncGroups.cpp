// Sync groups: layers decoded together, summed in software, played through one source. Each group
// decodes on its own thread (or, without threads, in COggAudio_SyncGroupPass), under its own lock.
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runner/audio/Audio_Debug.h"
#include "runner/audio/Audio_Group.h"
#include "runner/audio/Audio_Internal.h"
#include "runner/audio/Audio_Ogg.h"
#include "runner/audio/Audio_Ogg_Internal.h"
#include "runner/library/files/File_Area.h"
#include "runner/runtime/errors/Console.h"

namespace {

struct SyncGroup;

// The groups: empty slots are null; the size is the high-water count.
struct SyncGroupState {
    // A group's number is its index here, so a destroyed group leaves a null slot instead of being
    // erased: the numbers already handed out for the other groups stay valid.
    std::vector<SyncGroup*> groups;
    int32_t debugGroup = -1;
    // Read when a group is made, so switching it leaves existing groups as they are.
    bool syncThreads = true;
};
SyncGroupState g_sync;

// 8192 samples, which is 4096 stereo frames or 8192 mono ones.
constexpr int32_t SYNC_BLOCK_SAMPLES = OGG_BLOCK_BYTES / 2;

// One layer of a group. The decoding side owns the decoder and its buffers; a sound reaches it
// from the main thread through nextSound and command, and SyncPass moves it into sound.
struct SyncChannel {
    OggVorbis_File vf{};
    bool open = false;
    // Taken from the stream when SyncStart opens it, and written under the lock because the debug
    // display reads them too.
    int32_t channels = 1, rate = 0;
    std::unique_ptr<uint8_t[]> block;  // two halves of OGG_BLOCK_BYTES
    int32_t half = 0;
    cAudio_Sound* sound = nullptr;
    // The decoder keeps a pointer to this read cursor while the layer is open, so a SyncChannel
    // must not move in memory then.
    OggMemory memory;
    uint32_t state = ST_IDLE;
    float gain = 1.0f;  // the gain last applied
    // Length in frames from ov_pcm_total. It is -1 before the first opening and negative for a
    // stream that cannot be seeked, so wrapping and seeking test it first.
    int64_t syncLength = -1;
    // Guarded by the group's lock.
    bool active = false;
    // Non-zero means that nextSound waits to be taken over; the next SyncPass clears it.
    uint8_t command = 0;
    // The main thread's view of the layer's sound. It stays set after the hand-over, so the main
    // thread can use it without touching sound, which belongs to the decoding side.
    cAudio_Sound* nextSound = nullptr;
    // Counted in frames, not single samples, and kept below syncLength while the group loops, so
    // it can be compared directly with ov_pcm_tell.
    int64_t samplesPlayed = 0;
};

// The main thread sets request flags under the lock; SyncPass collects them, drives the source and
// refills its buffers. Results travel back the same way, through playing, syncPosition, failed and
// errorText.
struct SyncGroup {
    std::mutex lock;  // "OggMutex": before the AL context's lock, never after it
    // Notified when the group is destroyed. Other requests wait for the next pass, at most about
    // 16 ms after the last one began if that pass was short.
    std::condition_variable wake;
    std::string errorText;
    // failed is set when a layer cannot be opened and makes SyncGroups_Update destroy the group.
    // threadMade tells DestroyGroup whether there is a thread to join, and finished makes
    // SyncFinish run once.
    bool failed = false, stopThread = false, threadMade = false, finished = false;
    std::vector<SyncChannel> channels;
    // added counts the layer numbers given out and does not go down, so a layer keeps its index
    // for the life of the group.
    int32_t added = 0, number = 0;
    int64_t syncPosition = 0;
    int32_t dryRuns = 0;
    int32_t rate = 0;
    ALenum format = AL_FORMAT_STEREO16;
    std::thread thread;
    bool stopRequest = false, startRequest = false, pauseRequest = false, resumeRequest = false;
    // playing changes as soon as the main thread asks for a start or stop, before the thread has
    // acted on it.
    bool loop = false, playing = false;
    // The two halves stay put while their AL buffer holds them: buffers refer to this memory.
    std::vector<int16_t> mix;
    ALuint buffers[2] = {0, 0};
    ALuint source = 0;
    // The half of mix that the next buffer coming back from the source refers to.
    int32_t half = 0;
    int32_t count = 0;  // channels taking part in the current run (the thread's own)
};

void SyncAppend(SyncGroup* g, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Takes the group's lock, which is not recursive, so the caller must not hold it. A line is cut at
// 255 characters, and one that would take the text past 2047 is dropped whole: with 2000 waiting,
// a line of 40 is kept and one of 60 is not.
void SyncAppend(SyncGroup* g, const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::lock_guard<std::mutex> guard(g->lock);
    if (g->errorText.size() + std::strlen(line) <= 2047) g->errorText += line;
}

// Leaves sound, gain and samplesPlayed alone, so a later start can open the same layer again. It
// takes the group's lock itself and must be called without it.
void SyncCloseChannel(SyncGroup* g, SyncChannel* c) {
    if (c->open) ov_clear(&c->vf);
    c->open = false;
    c->state = ST_IDLE;
    std::lock_guard<std::mutex> guard(g->lock);
    c->active = false;
}

// Opens the decoder at the start of the sound, from its file or from memory. False leaves the
// layer closed, with nothing to clear.
bool SyncOpenChannel(SyncChannel* c) {
    cAudio_Sound* s = c->sound;
    int r;
    if (s->streamed) {
        FILE* f = s->streamPath.empty() ? nullptr : std::fopen(s->streamPath.c_str(), "rb");
        if (f == nullptr) return false;
        r = ov_open(f, &c->vf, nullptr, 0);
        // A successful ov_open takes the file over and ov_clear closes it later; after a failure
        // the file is still ours to close.
        if (r != 0) std::fclose(f);
    } else {
        if (s->audioData == nullptr || s->audioDataLength == 0) return false;
        // The decoder reads the sound's own bytes through this cursor, so audioData must stay in
        // place until the layer is closed.
        c->memory = OggMemory{s->audioData, s->audioDataLength, 0};
        r = ov_open_callbacks(&c->memory, &c->vf, nullptr, 0, OGG_MEMORY_CALLBACKS);
    }
    c->open = r == 0;
    return c->open;
}

// The group's position is that of its furthest layer, capped at the longest length. Ended layers
// still count: one that stopped at 80000 beside one at 90112 of 100000 gives 90112. If no length
// is known the position stays 0.
void SyncUpdatePosition(SyncGroup* g) {
    std::lock_guard<std::mutex> guard(g->lock);
    int64_t played = 0, longest = 0;
    for (int32_t i = 0; i < g->added; ++i) {
        const SyncChannel& c = g->channels[size_t(i)];
        if (c.samplesPlayed > played) played = c.samplesPlayed;
        if (c.syncLength > longest) longest = c.syncLength;
    }
    g->syncPosition = played < longest ? played : longest;
}

// The group stops itself once its last layer has ended.
void SyncUpdatePlaying(SyncGroup* g) {
    std::lock_guard<std::mutex> guard(g->lock);
    bool any = false;
    for (int32_t i = 0; i < g->added; ++i) any = any || g->channels[size_t(i)].active;
    if (!any) {
        g->playing = false;
        // A request instead of a direct stop, because this also runs in the middle of a refill or
        // a start; the next SyncPass empties the source.
        g->stopRequest = true;
    }
}

// Decodes one block of a layer and adds it, with a linear ramp from its last gain to its sound's
// gain, into out (SYNC_BLOCK_SAMPLES samples).
void SyncFillAndMixChannel(SyncGroup* g, SyncChannel* c, int16_t* out) {
    int64_t played;
    {
        std::lock_guard<std::mutex> guard(g->lock);
        played = c->samplesPlayed;
    }
    // Every layer stays at the group's position.
    if (ov_pcm_tell(&c->vf) != played && c->syncLength >= played) ov_pcm_seek(&c->vf, played);
    uint8_t* in = c->block.get() + size_t(c->half) * OGG_BLOCK_BYTES;
    int32_t got = 0;
    bool wrapped = false;
    // ov_read usually returns less than asked, often a single packet's worth, so it is called
    // until the block is full or the stream ends.
    while (got < OGG_BLOCK_BYTES) {
        int section = 0;
        const long n = ov_read(&c->vf, reinterpret_cast<char*>(in + got), OGG_BLOCK_BYTES - got, 0, 2, 1, &section);
        if (n < 0) {
            SyncAppend(g, "ov_read error: %d\n", int(n));
            // Drops what this block had gathered; the zero count then closes the layer at the end
            // of the function.
            got = 0;
            break;
        }
        if (n == 0) {
            // A layer that gives nothing even right after wrapping would spin: it ends instead.
            if (!g->loop || c->syncLength <= 0 || wrapped) break;
            // At the end ov_pcm_tell equals the length, so the remainder is 0 and the loop fills
            // the rest of the block from the start. With a length of 100000 and 98304 played, a
            // stereo block takes 1696 frames from the end and 2400 from the beginning.
            const int r = ov_pcm_seek(&c->vf, ov_pcm_tell(&c->vf) % c->syncLength);
            if (r != 0) {
                SyncAppend(g, "ov_pcm_seek error %d\n", r);
                break;
            }
            wrapped = true;
            continue;
        }
        got += int32_t(n);
        wrapped = false;
    }
    // Keeps whole frames: 4 bytes each in stereo, 2 in mono.
    got -= got % (c->channels * 2);
    const int32_t n = got / 2;
    if (n > 0) {
        // The sound's gain is read once, so the value this ramp heads for is exactly the one the
        // next block starts from, even if the main thread changes it meanwhile.
        const float from = c->gain, to = c->sound->gain;
        const int16_t* samples = reinterpret_cast<const int16_t*>(in);
        for (int32_t j = 0; j < n; ++j) {
            // A fade from 1.0 to 0.0 over 8192 samples gives sample 4096 a gain of 0.5. Spreading
            // the change over the block avoids the click of a sudden step.
            const float gain = from + (to - from) * float(j) / float(n);
            // Summed in 32 bits and then clamped, since two loud layers exceed 16 bits: 30000 +
            // 10000 becomes 32767 instead of wrapping to a negative value.
            int32_t v = int32_t(out[j]) + int32_t(gain * float(samples[j]));
            v = v > 32767 ? 32767 : (v < -32767 ? -32767 : v);
            out[j] = int16_t(v);
        }
        c->gain = to;
        std::lock_guard<std::mutex> guard(g->lock);
        c->samplesPlayed += got / (c->channels * 2);
        // Matches the decoder's own position after a wrap: 98304 + 4096 frames in a length of
        // 100000 become 2400, so the next block needs no seek.
        if (g->loop && c->syncLength > 0) c->samplesPlayed %= c->syncLength;
    }
    c->half ^= 1;
    // A last, partly filled block is still mixed; the layer closes on the following call, which
    // gets nothing.
    if (got == 0) SyncCloseChannel(g, c);
}

// out must be silent on entry, as each layer adds to it. The lock is held just to read a layer's
// active flag, because mixing takes it again. Layers added since the last start are skipped, as
// they are not open yet.
void SyncFillAndMix(SyncGroup* g, int16_t* out) {
    for (int32_t i = 0; i < g->count; ++i) {
        SyncChannel* c = &g->channels[size_t(i)];
        bool active;
        {
            std::lock_guard<std::mutex> guard(g->lock);
            active = c->active;
        }
        if (active && c->open) SyncFillAndMixChannel(g, c, out);
    }
    SyncUpdatePosition(g);
    SyncUpdatePlaying(g);
}

int16_t* SyncHalf(SyncGroup* g, int32_t half) { return g->mix.data() + size_t(half) * SYNC_BLOCK_SAMPLES; }

// Refills each buffer the source has finished. Buffers come back in the order they were queued,
// and half alternates in step with them, so the memory written here is the half the source has
// just released.
void SyncRefill(SyncGroup* g) {
    int32_t processed = 0;
    alGetSourcei(g->source, AL_BUFFERS_PROCESSED, &processed);
    for (int32_t k = 0; k < processed; ++k) {
        ALuint b = 0;
        alSourceUnqueueBuffers(g->source, 1, &b);
        int16_t* out = SyncHalf(g, g->half);
        // Whatever the layers do not fill plays as silence. The full block is queued even when
        // they run short, so both buffers keep the same length.
        std::memset(out, 0, OGG_BLOCK_BYTES);
        SyncFillAndMix(g, out);
        alBufferData(b, g->format, out, OGG_BLOCK_BYTES, g->rate);
        g->half ^= 1;
        alSourceQueueBuffers(g->source, 1, &b);
    }
}

void SyncUnqueueAll(SyncGroup* g) {
    // Stopping marks all queued buffers as processed, and OpenAL lets just processed buffers be
    // unqueued.
    alSourceStop(g->source);
    int32_t queued = 0;
    alGetSourcei(g->source, AL_BUFFERS_QUEUED, &queued);
    for (int32_t i = 0; i < queued; ++i) {
        ALuint b = 0;
        alSourceUnqueueBuffers(g->source, 1, &b);
    }
    // Our sources keep their read place across a stop; a fresh run counts from its first frame.
    alSourcei(g->source, AL_SAMPLE_OFFSET, 0);
}

// Begins a run from the first frame, with the source already stopped and emptied by
// SyncUnqueueAll. Each layer is opened and mixed into half 0, then all of them into half 1, so the
// source starts with two full blocks queued.
void SyncStart(SyncGroup* g) {
    std::memset(g->mix.data(), 0, g->mix.size() * 2);
    // One past the last layer that has a sound, so gaps below it count and are skipped one by one.
    g->count = 0;
    for (int32_t i = 0; i < int32_t(g->channels.size()); ++i)
        if (g->channels[size_t(i)].sound != nullptr) g->count = i + 1;
    {
        std::lock_guard<std::mutex> guard(g->lock);
        for (int32_t i = 0; i < g->added; ++i) g->channels[size_t(i)].samplesPlayed = 0;
        g->syncPosition = 0;
    }
    g->half = 0;
    for (int32_t i = 0; i < g->count; ++i) {
        SyncChannel* c = &g->channels[size_t(i)];
        if (c->open) SyncCloseChannel(g, c);  // a restart begins every layer afresh
        if (c->sound == nullptr) continue;
        // Starting at the present gain leaves the first block without a ramp.
        c->gain = c->sound->gain;
        if (!SyncOpenChannel(c)) {
            SyncAppend(g, "%s", "failed to open stream file!");
            std::lock_guard<std::mutex> guard(g->lock);
            // One layer that cannot be opened fails the whole group: nothing is queued, the next
            // pass returns false and SyncGroups_Update destroys it.
            g->failed = true;
            return;
        }
        {
            std::lock_guard<std::mutex> guard(g->lock);
            // A layer that ended in the last run was marked inactive when it closed, and would be
            // left out of this one.
            c->active = true;
        }
        c->state = g->loop ? ST_LOOPING : ST_PLAYING;
        const vorbis_info* info = ov_info(&c->vf, -1);
        {
            // The debug display reads these from the main thread.
            std::lock_guard<std::mutex> guard(g->lock);
            c->channels = info != nullptr ? info->channels : 0;
            c->rate = info != nullptr ? int32_t(info->rate) : 0;
            c->syncLength = ov_pcm_total(&c->vf, -1);
        }
        c->half = 0;
        // For layer 0 this is the layer itself, so the comparison below begins with layer 1.
        const SyncChannel& first = g->channels[0];
        // The mix adds samples as they are: a layer must match the first one's layout and rate.
        if (c->channels < 1 || c->channels > 2 || c->rate <= 0 ||
            (i > 0 && (c->channels != first.channels || c->rate != first.rate))) {
            SyncAppend(g, "sync group layer %d: %d channels at %d Hz does not match the group, not playing it\n", i,
                       c->channels, c->rate);
            SyncCloseChannel(g, c);
            continue;
        }
        SyncFillAndMixChannel(g, c, SyncHalf(g, 0));
    }
    const SyncChannel& first = g->channels[0];
    g->format = first.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    // The fallback gives the buffers a usable rate when the first layer reports none.
    g->rate = first.rate > 0 ? first.rate : 44100;
    SyncUpdatePosition(g);
    SyncUpdatePlaying(g);
    alBufferData(g->buffers[0], g->format, SyncHalf(g, 0), OGG_BLOCK_BYTES, g->rate);
    g->half = 1;
    SyncFillAndMix(g, SyncHalf(g, 1));
    alBufferData(g->buffers[1], g->format, SyncHalf(g, 1), OGG_BLOCK_BYTES, g->rate);
    alSourceQueueBuffers(g->source, 2, g->buffers);
    alSourcePlay(g->source);
    // The source is created silent. Layer gains are already in the mix, so it plays at unit gain.
    alSourcef(g->source, AL_GAIN, 1.0f);
    // Buffer 0 finishes first and refers to half 0, so the first refill must write there.
    g->half = 0;
}

// One pass of the group's thread; false once the thread is to end.
bool SyncPass(SyncGroup* g) {
    bool stop, start, pause, resume;
    {
        std::lock_guard<std::mutex> guard(g->lock);
        stop = g->stopRequest;
        start = g->startRequest;
        pause = g->pauseRequest;
        resume = g->resumeRequest;
        g->stopRequest = g->startRequest = g->pauseRequest = g->resumeRequest = false;
        for (SyncChannel& c : g->channels) {
            // Makes the sound known to the decoding side; its stream is opened at the next start.
            if (c.command != 0) c.sound = c.nextSound;
            c.command = 0;
        }
        if (g->failed || g->stopThread) return false;
    }
    // Read once, before anything changes: start, refill, pause and resume in this pass all go by
    // this state.
    int32_t state = 0;
    alGetSourcei(g->source, AL_SOURCE_STATE, &state);
    if (start) {
        // A paused group gets past this test, so starting it begins again from the first frame.
        if (state == AL_PLAYING) {
            SyncAppend(g, "%s", "OggSyncThread already playing, ignoring new play request\n");
            return true;
        }
        SyncUnqueueAll(g);
        SyncStart(g);
    } else if (stop) {
        SyncUnqueueAll(g);
        // With no layers counted, later passes do not take the stopped source for one that ran
        // dry.
        g->count = 0;
    } else {
        // A source that stopped in the middle of a run has played both blocks before a pass came.
        // Both are refilled and it has to be started again, as OpenAL does not resume by itself.
        if (g->count > 0 && state == AL_STOPPED) {
            SyncRefill(g);
            alSourcePlay(g->source);
            ++g->dryRuns;
        } else if (state == AL_PLAYING) {
            SyncRefill(g);
        }
    }
    if (pause && state == AL_PLAYING) alSourcePause(g->source);
    if (resume && state == AL_PAUSED) alSourcePlay(g->source);
    return true;
}

// Empties the source and closes the layers at the end of the group's life. It runs on the group's
// thread as that ends, or on the main thread for a group without one; the finished flag lets
// DestroyGroup call it in either case.
void SyncFinish(SyncGroup* g) {
    if (g->finished) return;
    g->finished = true;
    SyncUnqueueAll(g);
    for (SyncChannel& c : g->channels)
        if (c.open || c.state != ST_IDLE) SyncCloseChannel(g, &c);
    SyncUpdatePlaying(g);
}

void SyncThreadMain(SyncGroup* g) {
    using Clock = std::chrono::steady_clock;
    for (;;) {
        // Waiting is measured from the start of the pass: one that took 5 ms waits 11, and one
        // longer than 16 ms is followed by the next at once.
        const auto begun = Clock::now();
        if (!SyncPass(g)) break;
        std::unique_lock<std::mutex> guard(g->lock);
        // The wait releases the lock, so the main thread can place requests meanwhile. A wake-up
        // for stopThread ends the loop through the next SyncPass, which returns false.
        g->wake.wait_until(guard, begun + std::chrono::milliseconds(16), [g] { return g->stopThread; });
    }
    SyncFinish(g);
}

// Ends and frees a group from the main thread. The caller must clear the group's slot, as the
// pointer is dangling afterwards.
void DestroyGroup(SyncGroup* g) {
    if (g->threadMade) {
        {
            std::lock_guard<std::mutex> guard(g->lock);
            // Set under the lock, so the thread cannot miss the notification between testing the
            // flag and going to sleep.
            g->stopThread = true;
        }
        g->wake.notify_one();
        if (g->thread.joinable()) g->thread.join();
    }
    SyncFinish(g);
    // The thread is gone by now, so its last words are read without the lock.
    if (!g->errorText.empty()) MainConsole->Printf("ThreadIndex:(%d): %s", g->number, g->errorText.c_str());
    // After SyncFinish the buffers are off the source, which OpenAL requires before deleting them.
    // They go before the group, whose mix they refer to.
    alDeleteBuffers(2, g->buffers);
    alDeleteSources(1, &g->source);
    // Clears any error left by the deletions, so a later check does not report it.
    alGetError();
    delete g;
}

// Null for a number out of range and for an emptied slot alike. The table has no lock of its own;
// the group threads work on their own group and do not use it.
SyncGroup* GroupAt(int32_t group) {
    if (group < 0 || group >= int32_t(g_sync.groups.size())) return nullptr;
    return g_sync.groups[size_t(group)];
}

}  // namespace

void SyncGroups_Update() {
    for (size_t i = 0; i < g_sync.groups.size(); ++i) {
        SyncGroup* g = g_sync.groups[i];
        if (g == nullptr) continue;
        std::string text;
        bool failed;
        {
            std::lock_guard<std::mutex> guard(g->lock);
            // Takes the text out under the lock and prints it after, so a slow console does not
            // hold up the decoding.
            text.swap(g->errorText);
            failed = g->failed;
        }
        if (!text.empty()) MainConsole->Printf("ThreadIndex:(%d): %s", g->number, text.c_str());
        if (failed) {
            DestroyGroup(g);
            g_sync.groups[i] = nullptr;
        }
    }
}

void SyncGroups_DestroyAll() {
    for (SyncGroup*& g : g_sync.groups) {
        if (g != nullptr) DestroyGroup(g);
        g = nullptr;
    }
    // The next group made gets number 0 again.
    g_sync.groups.clear();
    g_sync.debugGroup = -1;
}

void COggAudio_SetSyncThreads(bool threads) { g_sync.syncThreads = threads; }

bool COggAudio_SyncGroupPass(int32_t group) {
    SyncGroup* g = GroupAt(group);
    // A group with a thread is refused, because two callers would be decoding the same layers.
    if (g == nullptr || g->threadMade || g->finished) return false;
    if (SyncPass(g)) return true;
    SyncFinish(g);
    return false;
}

int32_t COggAudio_CreateSyncGroup(bool loop) {
    // The lowest empty slot is used: with groups 0 and 2 alive, the new one becomes 1.
    int32_t slot = -1;
    for (size_t i = 0; i < g_sync.groups.size(); ++i)
        if (g_sync.groups[i] == nullptr) {
            slot = int32_t(i);
            break;
        }
    if (slot < 0) {
        if (g_sync.groups.size() == g_sync.groups.capacity()) g_sync.groups.reserve(g_sync.groups.capacity() + 8);
        g_sync.groups.push_back(nullptr);
        slot = int32_t(g_sync.groups.size()) - 1;
    }
    auto* g = new SyncGroup;
    g->number = slot;
    g->loop = loop;
    const int32_t capacity = OggAudio_ChannelsPerThread();
    // Created at full size and not resized afterwards, because an open decoder points into its
    // SyncChannel.
    g->channels = std::vector<SyncChannel>(size_t(capacity));
    for (SyncChannel& c : g->channels) c.block.reset(new uint8_t[size_t(2) * OGG_BLOCK_BYTES]());
    g->mix.assign(size_t(2) * SYNC_BLOCK_SAMPLES, 0);
    alGenSources(1, &g->source);
    alSourcef(g->source, AL_GAIN, 0.0f);
    alSourcei(g->source, AL_DISTANCE_MODEL, AL_NONE);
    alSourcei(g->source, AL_SOURCE_NONPOSITIONAL, 1);
    alGenBuffers(2, g->buffers);
    g_sync.groups[size_t(slot)] = g;
    if (g_sync.syncThreads) {
        // Comes after everything else is set up, since the thread makes its first pass at once and
        // holds a plain pointer to the group.
        const int error = OggAudio_StartThread(&g->thread, [g] { SyncThreadMain(g); });
        if (error == 0) {
            g->threadMade = true;
        } else {
            MainConsole->Printf("Error %d creating ogg thread\n", error);
            // Nothing was opened or queued, so DestroyGroup skips SyncFinish. The number is still
            // returned; its slot is empty, and calls using it find no group.
            g->finished = true;
            DestroyGroup(g);
            g_sync.groups[size_t(slot)] = nullptr;
        }
    }
    return slot;
}

// Reserves the next layer and leaves the sound for the thread to pick up. Adding does not start
// playback; the layer is heard from the next start.
int32_t COggAudio_AddToSyncGroup(int32_t group, cAudio_Sound* sound) {
    SyncGroup* g = GroupAt(group);
    if (g == nullptr) return -1;
    std::lock_guard<std::mutex> guard(g->lock);
    if (g->added >= int32_t(g->channels.size())) {
        MainConsole->Printf("%s", "Too many sounds added to sync group, not adding this one.\n");
        return -1;
    }
    const int32_t index = g->added++;
    SyncChannel& c = g->channels[size_t(index)];
    c.active = true;
    c.command = CMD_PLAY;
    c.samplesPlayed = 0;
    c.nextSound = sound;
    return index;
}

void COggAudio_StartSyncGroup(int32_t group) {
    SyncGroup* g = GroupAt(group);
    if (g == nullptr) return;
    std::lock_guard<std::mutex> guard(g->lock);
    // An empty group ignores the start, so it does not report itself as playing.
    if (g->added > 0) {
        g->startRequest = true;
        g->playing = true;
    }
}

void COggAudio_StopSyncGroup(int32_t group) {
    SyncGroup* g = GroupAt(group);
    if (g == nullptr) return;
    std::lock_guard<std::mutex> guard(g->lock);
    g->stopRequest = true;
    g->playing = false;
}

// playing is left alone, so a paused group still counts as playing.
void COggAudio_PauseSyncGroup(int32_t group) {
    SyncGroup* g = GroupAt(group);
    if (g == nullptr) return;
    std::lock_guard<std::mutex> guard(g->lock);
    g->pauseRequest = true;
}

void COggAudio_ResumeSyncGroup(int32_t group) {
    SyncGroup* g = GroupAt(group);
    if (g == nullptr) return;
    std::lock_guard<std::mutex> guard(g->lock);
    g->resumeRequest = true;
}

bool COggAudio_SyncGroupIsPlaying(int32_t group) {
    SyncGroup* g = GroupAt(group);
    if (g == nullptr) return false;
    std::lock_guard<std::mutex> guard(g->lock);
    return g->playing;
}

// Adds the source's offset in its queue to the group's position, both in frames, and divides by
// the first layer's rate: (88200 + 44100) / 44100 gives 3.0 seconds.
double COggAudio_SyncGroupTrackPosition(int32_t group) {
    SyncGroup* g = GroupAt(group);
    if (g == nullptr) return -1;
    int64_t position;
    cAudio_Sound* first;
    {
        std::lock_guard<std::mutex> guard(g->lock);
        position = g->syncPosition;
        first = g->channels.empty() ? nullptr : g->channels[0].nextSound;
    }
    int32_t offset = 0;
    alGetSourcei(g->source, AL_SAMPLE_OFFSET, &offset);
    int32_t rate = 44100;
    if (first != nullptr) {
        // A sound whose rate is still unknown has it read from its stream here, after the group's
        // lock has been released.
        if (first->sampleRate <= 0) COggAudio_ReadStreamInfo(first);
        if (first->sampleRate > 0) rate = first->sampleRate;
    }
    return double(position + offset) / double(rate);
}

void COggAudio_DestroySyncGroup(int32_t group) {
    SyncGroup* g = GroupAt(group);
    if (g == nullptr) return;
    DestroyGroup(g);
    g_sync.groups[size_t(group)] = nullptr;
}

// Any number is accepted; one without a group makes the overlay show just the group count.
void COggAudio_DebugSyncGroup(int32_t group) { g_sync.debugGroup = group; }
int32_t COggAudio_DebugSyncGroupNumber() { return g_sync.debugGroup; }

int32_t COggAudio_SyncGroupDryRuns(int32_t group) {
    SyncGroup* g = GroupAt(group);
    return g == nullptr ? 0 : g->dryRuns;
}

int32_t Audio_PlayInSyncGroup(int32_t group, int32_t soundId) {
    if (!Audio_InUse()) return -1;
    cAudio_Sound* s = Audio_GetSound(soundId);
    if (s == nullptr) {
        MainConsole->Printf("Error: no sound exists for soundid %d\n", soundId);
        return -1;
    }
    if (!s->IsOgg()) {
        MainConsole->Printf("%s", "Error: cannot play uncompressed sounds in a sync group\n");
        return -1;
    }
    if (!AudioGroup_IsLoaded(s->audioGroup)) {
        const char* name = Audio_GetName(soundId);
        MainConsole->Printf("%s: Audio Group %d is not loaded\n", name != nullptr ? name : "", s->audioGroup);
        return -1;
    }
    // Finds the file of a streamed sound on first use and remembers it in the sound. Opening it as
    // a test reports a missing file here and rejects that one layer, where a failure in SyncStart
    // would end the whole group.
    if (s->streamed && s->streamPath.empty()) {
        const std::string mapped = LoadSave_MapBundlePath(s->fileName.c_str());
        if (!mapped.empty() && mapped.size() < 1024) {
            FILE* f = std::fopen(mapped.c_str(), "rb");
            if (f != nullptr) {
                std::fclose(f);
                s->streamPath = mapped;
            }
        }
    }
    if (s->streamed && s->streamPath.empty()) {
        MainConsole->Printf("COggAudio::PlaySound- could not find audio file for sound %s\n", s->fileName.c_str());
        return -1;
    }
    return COggAudio_AddToSyncGroup(group, s);
}

uint32_t COggAudio_SyncGroupSource(int32_t group) {
    SyncGroup* g = GroupAt(group);
    return g == nullptr ? 0 : g->source;
}

namespace {
void SyncDebugText(const AudioDebugDraw& d, float x, float y, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void SyncDebugText(const AudioDebugDraw& d, float x, float y, uint32_t colour, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    d.textOutlined(x, y, 0xFF000000u, colour, line);
}
}  // namespace

// Copies the layers' figures under the lock and draws from the copy, so drawing does not block the
// group's thread.
void Audio_DrawSyncGroupDebug(const AudioDebugDraw& d) {
    if (d.textOutlined == nullptr || d.rect == nullptr) return;
    constexpr uint32_t WHITE = 0xFFFFFFFF, RED = 0xFFFF0000, YELLOW = 0xFFFFFF00, GREEN = 0xFF00FF00,
                       BLUE = 0xFF0000FF, MAGENTA = 0xFFFF00FF;
    const float h = d.lineHeight;
    const int32_t count = int32_t(g_sync.groups.size());
    SyncGroup* g = GroupAt(g_sync.debugGroup);
    if (g == nullptr) {
        SyncDebugText(d, 10, 100, WHITE, "Audio Sync Count %d", count);
        return;
    }
    struct Layer {
        cAudio_Sound* sound;
        int32_t channels, rate;
        int64_t syncLength, played;
    };
    std::vector<Layer> layers;
    int32_t added, dryRuns, outChannels;
    {
        std::lock_guard<std::mutex> guard(g->lock);
        added = g->added;
        dryRuns = g->dryRuns;
        outChannels = g->format == AL_FORMAT_MONO16 ? 1 : 2;
        for (int32_t i = 0; i < added; ++i) {
            const SyncChannel& c = g->channels[size_t(i)];
            layers.push_back({c.nextSound, c.channels, c.rate, c.syncLength, c.samplesPlayed});
        }
    }
    SyncDebugText(d, 10, 100, WHITE, "Audio Sync Count %d Debug %d, %d channels, %d fails", count, g->number, added,
                  dryRuns);
    int32_t state = 0, queued = 0, offset = 0;
    alGetSourcei(g->source, AL_SOURCE_STATE, &state);
    alGetSourcei(g->source, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(g->source, AL_SAMPLE_OFFSET, &offset);
    float y = 100 + h;
    float x = 10;
    for (int32_t i = 0; i < queued; ++i, x += 105) {
        d.rect(x, y, 100, h, WHITE);
        // The red line marks the read place in the first buffer's 100-wide box: 2048 stereo frames
        // are 8192 of 16384 bytes, so it stands at 50.
        if (i == 0) d.rect(x + float(100.0 * 2 * outChannels * offset / OGG_BLOCK_BYTES), y, 1, h, RED);
    }
    SyncDebugText(d, x, y, WHITE, "%d buffers queued", queued);
    // False for a source that has not been started yet; its layers stay yellow and show a total of
    // 0.
    const bool started = state == AL_PLAYING || state == AL_PAUSED || state == AL_STOPPED;
    for (int32_t i = 0; i < added; ++i) {
        y += h;
        const Layer& l = layers[size_t(i)];
        uint32_t colour = YELLOW;
        if (state == AL_PLAYING)
            colour = l.sound != nullptr && l.sound->gain > 0.01f ? GREEN : RED;
        else if (state == AL_PAUSED)
            colour = BLUE;
        else if (state == AL_STOPPED)
            colour = MAGENTA;
        const int64_t total = started && l.syncLength > 0 ? l.syncLength : 0;
        const int64_t within = l.syncLength > 0 ? l.played % l.syncLength : l.played;
        SyncDebugText(d, 10, y, colour, "Channel %d : %s : %lld bytes %d channels %d hz synclen %lld (%lld)", i,
                      l.sound != nullptr ? l.sound->fileName.c_str() : "NULL", static_cast<long long>(total),
                      l.channels, l.rate, static_cast<long long>(l.syncLength), static_cast<long long>(within));
    }
}
