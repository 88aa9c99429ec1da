// Sounds made from script buffers, and play queues that stream a chain of them through one voice.
// A buffer sound's AL buffer points into the script buffer's memory, so the buffer carries an
// audio reference for as long as the sound exists and buffer_delete refuses it meanwhile.
#include <algorithm>

#include "runner/audio/Audio_Internal.h"
#include "runner/library/async/Async_Request.h"
#include "runner/library/buffers/Buffer.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"

namespace {

constexpr int32_t FORMAT_U8 = 1;
constexpr int32_t FORMAT_S16 = 4;

// The range is half-open: the id equal to AUDIO_STREAM_BASE is already outside the queues.
bool IsQueueSoundId(int32_t id) { return id >= AUDIO_QUEUE_BASE && id < AUDIO_STREAM_BASE; }

// Maps a queue id to its record, giving null both for an id outside the table and for a slot whose
// queue has been freed. Callers need only the one null check.
cAudio_Sound* QueueRecord(int32_t id) {
    // The subtraction is done in 64 bits so that a very negative id from a script cannot wrap
    // round into a valid slot.
    const int64_t slot = int64_t(id) - AUDIO_QUEUE_BASE;
    auto& queues = Audio_State().queues;
    if (slot < 0 || slot >= int64_t(queues.size())) return nullptr;
    return queues[size_t(slot)].get();
}

// Posts one audio playback event for a buffer that has left a queue. Map values are doubles, so
// the flag travels as 1.0 or 0.0.
void PostPlayback(int32_t queueId, int32_t bufferIndex, bool shutdown) {
    const DsMapNamedValue values[] = {
        {"queue_id", double(queueId), nullptr},
        {"buffer_id", double(bufferIndex), nullptr},
        {"queue_shutdown", shutdown ? 1.0 : 0.0, nullptr},
    };
    AsyncEvent_PostMap(DsMap_CreateWith(3, values), ASYNC_EVENT_AUDIO_PLAYBACK);
}

// Frees the buffer sound that holds the AL buffer; the script buffer's index, or -1 for none.
int32_t FreeBufferSoundOf(ALuint alBuffer) {
    auto& sounds = Audio_State().bufferSounds;
    for (size_t i = 0; i < sounds.size(); ++i) {
        if (sounds[i] && sounds[i]->alBuffer > 0 && ALuint(sounds[i]->alBuffer) == alBuffer) {
            // Read before the free below, which destroys the record holding it.
            const int32_t index = sounds[i]->bufferIndex;
            Audio_FreeBufferSound(AUDIO_BUFFER_SOUND_BASE + int32_t(i));
            return index;
        }
    }
    return -1;
}

}  // namespace

int32_t Audio_CreateBufferSound(int32_t bufferIndex, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels) {
    if (format != FORMAT_U8 && format != FORMAT_S16) {
        Error_Report("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)");
        return -1;
    }
    IBuffer* buffer = Buffer_Get(bufferIndex);
    if (buffer == nullptr) {
        DebugConsole->Printf("audio_create_buffer_sound: Invalid buffer id: %d\n", bufferIndex);
        return -1;
    }
    if (buffer->m_type == BUFFER_GROW) {
        DebugConsole->Printf("%s", "audio_create_buffer_sound: unsupported buffer type (buffer_grow)\n");
        return -1;
    }
    if (buffer->m_usedSize == 0) {
        DebugConsole->Printf("audio_create_buffer_sound: not queueing data, buffer %d is empty\n", bufferIndex);
        return -1;
    }
    // An out-of-range rate is adjusted, not refused: 4000 becomes 8000 and 96000 becomes 48000.
    // The clamped value is also what the length in seconds is worked out from.
    rate = std::clamp(rate, 8000, 48000);
    if (channels < 0 || channels > 2) {
        Error_Report("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d");
        return -1;
    }
    if (offset < 0) offset = 0;
    // A negative length would read before the offset; it is refused like one that runs past the end.
    if (length < 0 || int64_t(offset) + length > buffer->m_usedSize) {
        DebugConsole->Printf("audio_create_buffer_sound: not enough data in buffer to create sound with offset %d length %d",
                             offset, length);
        return -1;
    }
    // Zero means "the rest of the buffer": with 5000 bytes used and an offset of 1000, the length
    // becomes 4000.
    if (length == 0) length = buffer->m_usedSize - offset;

    auto& sounds = Audio_State().bufferSounds;
    size_t slot = 0;
    while (slot < sounds.size() && sounds[slot]) ++slot;
    // The first empty slot is reused, so ids of freed sounds come round again. A full table of 16
    // grows to 32 and the new sound takes slot 16. Growing moves only the owning pointers, so
    // record addresses held elsewhere stay valid.
    if (slot == sounds.size()) sounds.resize(sounds.size() + 16);
    sounds[slot] = std::make_unique<cAudio_Sound>();
    cAudio_Sound* s = sounds[slot].get();

    ALuint alBuffer = 0;
    alGenBuffers(1, &alBuffer);
    if (Audio_CheckALError("Audio_CreateBufferSound(1)") != 0 || alBuffer == 0) {
        sounds[slot].reset();
        return -1;
    }
    s->alBuffer = int32_t(alBuffer);
    // Only the value 1 selects two channels; 0 and 2 both give a mono AL format.
    const bool stereo = channels == 1;
    ALenum alFormat = format == FORMAT_U8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    if (stereo) alFormat = format == FORMAT_U8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
    alBufferData(alBuffer, alFormat, buffer->m_data + offset, length, rate);
    if (Audio_CheckALError("Audio_CreateBufferSound(2)") != 0) {
        sounds[slot].reset();
        DebugConsole->Printf("%s", "audio_create_buffer_sound: can't create buffer from this data - please check the parameters");
        return -1;
    }
    s->channels = stereo ? 2 : 1;
    s->sampleRate = rate;
    const int32_t bytesPerSample = format == FORMAT_U8 ? 1 : 2;
    // Bytes divided by bytes per second: 88200 bytes of 16-bit stereo at 44100 Hz give 88200 /
    // (44100 * 2 * 2) = 0.5 seconds.
    s->length = float(double(length) / (double(rate) * s->channels * bytesPerSample));
    s->bufferIndex = bufferIndex;
    // Taken only after every failure exit, so a refused sound leaves no reference behind.
    // Audio_FreeBufferSound gives it back.
    buffer->AddAudioRef();
    return AUDIO_BUFFER_SOUND_BASE + int32_t(slot);
}

// Returns 1 when the sound is gone, and 0 when the id is unknown or a source still holds the AL
// buffer. In the second case the record stays whole, so a later call can find it and finish the
// job.
int32_t Audio_FreeBufferSound(int32_t id) {
    const int64_t slot = int64_t(id) - AUDIO_BUFFER_SOUND_BASE;
    auto& sounds = Audio_State().bufferSounds;
    if (slot < 0 || slot >= int64_t(sounds.size()) || !sounds[size_t(slot)]) return 0;
    // Voices playing this sound directly are stopped first, since OpenAL refuses to delete a
    // buffer that is attached to a source. A play queue's voice carries the queue's id instead, so
    // it is not matched here.
    for (auto& owned : Audio_State().voices)
        if (owned->soundId == id) Audio_StopVoice(owned.get(), true);
    cAudio_Sound* s = sounds[size_t(slot)].get();
    if (s->alBuffer > 0) {
        // Still queued on a play queue's voice: the mixer reads it, so it and the script buffer
        // under it stay until the queue lets it go.
        const ALuint alBuffer = ALuint(s->alBuffer);
        alDeleteBuffers(1, &alBuffer);
        // Clears the error a refused delete leaves, so that the next Audio_CheckALError does not
        // blame an unrelated call. The outcome is read from alIsBuffer instead.
        alGetError();
        if (alIsBuffer(alBuffer)) {
            DebugConsole->Printf("audio_free_buffer_sound: buffer sound %d is still queued, not freed\n", id);
            return 0;
        }
        s->alBuffer = -1;
    }
    if (IBuffer* buffer = Buffer_Get(s->bufferIndex)) buffer->ReleaseAudioRef();
    sounds[size_t(slot)].reset();
    return 1;
}

// Only sets up a record with the format that every later buffer will share. No voice is taken
// until Audio_QueueSound has something to play.
int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channels) {
    if (channels < 0 || channels > 2) {
        Error_Report("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d");
        return -1;
    }
    if (rate < 1000) rate = 1000;
    if (format != FORMAT_U8 && format != FORMAT_S16) {
        Error_Report("audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)");
        return -1;
    }
    auto& queues = Audio_State().queues;
    size_t slot = 0;
    while (slot < queues.size() && queues[slot]) ++slot;
    if (slot == queues.size()) queues.emplace_back();
    queues[slot] = std::make_unique<cAudio_Sound>();
    cAudio_Sound* q = queues[slot].get();
    // The queue has no AL buffer of its own; its data arrives as separate buffer sounds.
    q->alBuffer = -1;
    q->channels = 1;
    q->length = 0;
    q->sampleRate = std::min(rate, 48000);
    q->queueFormat = format;
    q->queueChannels = channels;
    q->isQueue = true;
    const int32_t id = AUDIO_QUEUE_BASE + int32_t(slot);
    DebugConsole->Printf("create queue %d\n", id);
    return id;
}

// Wraps a range of the script buffer in a new buffer sound and appends that to the queue's voice.
// The caller gets the voice's instance id, not the buffer sound's id; Audio_ProcessQueue frees the
// sound after it has played.
int32_t Audio_QueueSound(int32_t queueId, int32_t bufferIndex, int32_t offset, int32_t length) {
    if (!Audio_State().inUse) return -1;
    cAudio_Sound* q = QueueRecord(queueId);
    if (q == nullptr) {
        DebugConsole->Printf("audio_queue_buffer_sound: Invalid queue id: %d\n", queueId);
        return -1;
    }
    const int32_t soundId =
        Audio_CreateBufferSound(bufferIndex, q->queueFormat, q->sampleRate, offset, length, q->queueChannels);
    // A failed creation returned -1, which gives a negative slot and is caught by the test below.
    const int64_t slot = int64_t(soundId) - AUDIO_BUFFER_SOUND_BASE;
    auto& sounds = Audio_State().bufferSounds;
    if (slot < 0 || slot >= int64_t(sounds.size()) || !sounds[size_t(slot)]) {
        DebugConsole->Printf("audio_queue_buffer_sound: Invalid buffer sound id: %d\n", soundId);
        return -1;
    }
    // A voice handed to another sound since is no longer this queue's.
    if (q->queueVoice != nullptr && q->queueVoice->soundId != queueId) q->queueVoice = nullptr;
    // The first buffer claims a voice under the queue's id, and later ones join the same source
    // while it still belongs to the queue.
    if (q->queueVoice == nullptr) {
        SoundPlayRequest r;
        r.soundId = queueId;
        r.sound = q;
        r.priority = 10;
        r.loop = false;
        CNoise* v = Audio_AllocVoice(queueId, 10);
        if (v == nullptr) {
            DebugConsole->Printf("%s", "audio_queue_buffer_sound: Failed to find free voice\n");
            // The new buffer sound would otherwise hold its script buffer with nothing to play it.
            Audio_FreeBufferSound(soundId);
            return -1;
        }
        Audio_SetupVoice(v, r);
        q->queueVoice = v;
    }
    const ALuint src = Audio_SourceOf(q->queueVoice);
    const ALuint alBuffer = ALuint(sounds[size_t(slot)]->alBuffer);
    alSourceQueueBuffers(src, 1, &alBuffer);
    Audio_CheckALError("audio_queue_buffer_sound (queueing buffer)");
    // A looping source never reports its queued buffers as processed, so they would never be
    // unqueued and freed.
    alSourcei(src, AL_LOOPING, 0);
    return q->queueVoice->instanceId;
}

// Takes finished buffers off the source, frees their buffer sounds and posts an event for each
// when the id is a queue's. The shutdown flag is only passed on to those events.
void Audio_ProcessQueue(CNoise* voice, int32_t soundId, bool shutdown) {
    if (voice == nullptr) return;
    const ALuint src = Audio_SourceOf(voice);
    if (src == 0) return;
    int32_t processed = 0;
    alGetSourcei(src, AL_BUFFERS_PROCESSED, &processed);
    for (int32_t i = 0; i < processed; ++i) {
        ALuint alBuffer = 0;
        // Unqueuing must come before the free, as OpenAL will not delete a buffer still on a
        // source. If it fails, alBuffer stays 0 and the event reports -1 as its buffer.
        alSourceUnqueueBuffers(src, 1, &alBuffer);
        const int32_t bufferIndex = alBuffer != 0 ? FreeBufferSoundOf(alBuffer) : -1;
        if (IsQueueSoundId(soundId)) PostPlayback(soundId, bufferIndex, shutdown);
    }
}

void Audio_TickQueues() {
    auto& queues = Audio_State().queues;
    for (size_t i = 0; i < queues.size(); ++i) {
        if (!queues[i]) continue;
        const int32_t id = AUDIO_QUEUE_BASE + int32_t(i);
        for (auto& owned : Audio_State().voices) {
            // Voices with a soft stop under way are passed over, and the search ends at the first
            // match.
            if (owned->softStop == 0 && owned->soundId == id) {
                Audio_ProcessQueue(owned.get(), id, false);
                break;
            }
        }
    }
}

// Frees a queue along with what it still has queued, posting events marked as shutdown. A queue
// that never received a buffer has no voice and goes without any event.
int32_t Audio_FreePlayQueue(int32_t id) {
    cAudio_Sound* q = QueueRecord(id);
    if (q == nullptr) return 0;
    if (CNoise* v = q->queueVoice) {
        const ALuint src = Audio_SourceOf(v);
        // Stopping a source that was never started does nothing and would leave its buffers
        // pending, so it is played first to make the stop take effect.
        alSourcePlay(src);
        alSourceStop(src);  // every queued buffer now counts as processed
        Audio_ProcessQueue(v, v->soundId, true);
        Audio_StopVoice(v, true);
        v->soundId = -1;  // the voice no longer belongs to a queue that could be found again
    }
    Audio_State().queues[size_t(int64_t(id) - AUDIO_QUEUE_BASE)].reset();
    return 1;
}

// Queues go first: freeing them unqueues their buffers, which Audio_FreeBufferSound would
// otherwise refuse to delete. The tables are cleared last because both loops look records up by
// slot.
void Audio_FreeBufferSoundsAndQueues() {
    auto& queues = Audio_State().queues;
    for (size_t i = 0; i < queues.size(); ++i)
        if (queues[i]) Audio_FreePlayQueue(AUDIO_QUEUE_BASE + int32_t(i));
    auto& sounds = Audio_State().bufferSounds;
    for (size_t i = 0; i < sounds.size(); ++i)
        if (sounds[i]) Audio_FreeBufferSound(AUDIO_BUFFER_SOUND_BASE + int32_t(i));
    queues.clear();
    sounds.clear();
}
