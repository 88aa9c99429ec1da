/*
 * Keeps the sources, buffers and listener of an OpenAL-style sound layer as records in a context,
 * for a mixer on another thread to read. Calls work on the current context, so one must be created
 * and made current first; they hold its recursive lock while they look up ids and change records.
 * Samples travel by reference: a buffer is generated, pointed at the caller's bytes, then attached
 * to a source or queued on it, and the source is set playing. Failures are left in a shared error
 * slot that alGetError reads and clears.
 */
#include "runner/audio/AL_Layer.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Read by the device thread at every mix, set by the main thread at start-up and shut-down.
std::atomic<ALCcontext*> g_current{nullptr};
// Written beside the context's own field; alGetError reads and clears only this one.
std::atomic<ALenum> g_lastError{AL_NO_ERROR};
// The time that alSourcePlay stamps on a source. Sources started between two calls of
// AL_SetTickTime get the same start time.
std::atomic<int64_t> g_tickTime{0};

// The latest error wins: it replaces one that has not been read yet. Returning void lets the
// callers below write it as their return statement.
void SetError(ALCcontext* c, ALenum error) {
    if (c != nullptr) c->lastError = error;
    g_lastError.store(error, std::memory_order_relaxed);
}

using Guard = std::lock_guard<std::recursive_mutex>;

// Bytes marked as owned are released with free(), so they must have come from malloc or its kin.
// Without the mark they stay the caller's.
void FreeBuffer(ALbuffer* b) {
    if (b->ownsData) std::free(const_cast<uint8_t*>(b->data));
    delete b;
}

}  // namespace

// Answers 0 for an unknown format, so code that divides by a frame size must rule such formats out
// first, as alBufferData does.
int AL_FormatChannels(ALenum format) {
    switch (format) {
    case AL_FORMAT_MONO8: case AL_FORMAT_MONO16: case AL_FORMAT_MONO_FLOAT32: case AL_FORMAT_MONO_DOUBLE_EXT: return 1;
    case AL_FORMAT_STEREO8: case AL_FORMAT_STEREO16: case AL_FORMAT_STEREO_FLOAT32: case AL_FORMAT_STEREO_DOUBLE_EXT:
        return 2;
    case AL_FORMAT_QUAD8: case AL_FORMAT_QUAD16: case AL_FORMAT_QUAD32: case AL_FORMAT_QUAD8_LOKI:
    case AL_FORMAT_QUAD16_LOKI: return 4;
    case AL_FORMAT_51CHN8: case AL_FORMAT_51CHN16: case AL_FORMAT_51CHN32: return 6;
    case AL_FORMAT_61CHN8: case AL_FORMAT_61CHN16: case AL_FORMAT_61CHN32: return 7;
    case AL_FORMAT_71CHN8: case AL_FORMAT_71CHN16: case AL_FORMAT_71CHN32: return 8;
    default: return 0;
    }
}

// Bytes of one sample of one channel. Multiplied by the channel count it gives the frame size: 2 x
// 2 = 4 for 16-bit stereo, 6 x 4 = 24 for AL_FORMAT_51CHN32.
int AL_FormatBytes(ALenum format) {
    switch (format) {
    case AL_FORMAT_MONO8: case AL_FORMAT_STEREO8: case AL_FORMAT_QUAD8: case AL_FORMAT_QUAD8_LOKI:
    case AL_FORMAT_51CHN8: case AL_FORMAT_61CHN8: case AL_FORMAT_71CHN8: return 1;
    case AL_FORMAT_MONO16: case AL_FORMAT_STEREO16: case AL_FORMAT_QUAD16: case AL_FORMAT_QUAD16_LOKI:
    case AL_FORMAT_51CHN16: case AL_FORMAT_61CHN16: case AL_FORMAT_71CHN16: return 2;
    case AL_FORMAT_MONO_FLOAT32: case AL_FORMAT_STEREO_FLOAT32: case AL_FORMAT_QUAD32: case AL_FORMAT_51CHN32:
    case AL_FORMAT_61CHN32: case AL_FORMAT_71CHN32: return 4;
    case AL_FORMAT_MONO_DOUBLE_EXT: case AL_FORMAT_STEREO_DOUBLE_EXT: return 8;
    default: return 0;
    }
}

// A source record is in one of the two lists at a time, since alDeleteSources and alGenSources
// move it between them, so none is deleted twice. No lock is taken: nothing else may be using the
// context by now.
ALCcontext::~ALCcontext() {
    for (ALsource* s : sources) delete s;
    for (ALsource* s : freeSources) delete s;
    for (ALbuffer* b : buffers) FreeBuffer(b);
}

ALCcontext* alcCreateContext(ALCdevice* device) {
    auto* c = new ALCcontext();
    c->device = device;
    return c;
}

void alcDestroyContext(ALCcontext* context) {
    ALCcontext* expected = context;
    // Clears the current context only if it is this one; destroying another leaves the current one
    // in place. The exchange writes what it found into its first argument on a mismatch, hence the
    // copy.
    g_current.compare_exchange_strong(expected, nullptr);
    delete context;
}

ALCcontext* alcGetCurrentContext() { return g_current.load(); }

bool alcMakeContextCurrent(ALCcontext* context) {
    g_current.store(context);
    return true;
}

// Read and clear are one step, so an error set by another thread in between cannot be lost.
ALenum alGetError() { return g_lastError.exchange(AL_NO_ERROR, std::memory_order_relaxed); }

void alDistanceModel(ALenum model) {
    ALCcontext* c = g_current;
    if (c == nullptr) return;
    Guard g(c->lock);
    // AL_NONE is tested on its own beside the range of models. A refused value leaves the earlier
    // model in force.
    if (model == AL_NONE || (model >= AL_INVERSE_DISTANCE && model <= AL_EXPONENT_DISTANCE_SCALED))
        c->distanceModel = model;
    else
        SetError(c, AL_INVALID_VALUE);
}

// Takes effect at the next alSourcePlay, which copies the mask into the source; sources already
// playing keep theirs.
void alSetPlayListenerMask(uint32_t mask) {
    if (ALCcontext* c = g_current.load()) c->playListenerMask = mask;
}

void AL_SetTickTime(int64_t microseconds) { g_tickTime.store(microseconds, std::memory_order_relaxed); }
int64_t AL_TickTime() { return g_tickTime.load(std::memory_order_relaxed); }

// The id is an index into the table. Slot 0 stands for no source, and a deleted source's slot is
// null. The caller holds the lock, as for AL_FindBuffer.
ALsource* AL_FindSource(ALCcontext* c, ALuint id) {
    if (c == nullptr || id == 0 || id >= c->sourceById.size()) return nullptr;
    return c->sourceById[id];
}

ALbuffer* AL_FindBuffer(ALCcontext* c, ALuint id) {
    if (c == nullptr || id == 0) return nullptr;
    // Buffers have no table, so a lookup costs a walk over all of them.
    for (ALbuffer* b : c->buffers)
        if (b->id == id) return b;
    return nullptr;
}

// ---- sources ----

void alGenSources(int count, ALuint* ids) {
    ALCcontext* c = g_current;
    if (c == nullptr || ids == nullptr) return;
    Guard g(c->lock);
    for (int i = 0; i < count; ++i) {
        ALsource* s;
        if (!c->freeSources.empty()) {
            // A freed record comes back as it was, id and properties included.
            s = c->freeSources.back();
            c->freeSources.pop_back();
        } else {
            s = new ALsource();
            s->id = c->nextSourceId++;
        }
        c->sources.push_back(s);
        // The table grows to fit the id: id 5 needs six entries, and slots not yet handed out are
        // null.
        if (s->id >= c->sourceById.size()) c->sourceById.resize(size_t(s->id) + 1, nullptr);
        c->sourceById[s->id] = s;
        ids[i] = s->id;
    }
}

// Records are parked for reuse rather than freed, and the last one in comes out first: after
// deleting 3 and then 7, alGenSources hands out 7 and then 3.
void alDeleteSources(int count, const ALuint* ids) {
    ALCcontext* c = g_current;
    if (c == nullptr || ids == nullptr) return;
    Guard g(c->lock);
    for (int i = 0; i < count; ++i) {
        ALsource* s = AL_FindSource(c, ids[i]);
        // An id listed twice is skipped the second time, because the first pass emptied its slot.
        if (s == nullptr) continue;
        // A source found through the table is also in this list, so the search cannot come back
        // empty-handed.
        c->sources.erase(std::find(c->sources.begin(), c->sources.end(), s));
        c->sourceById[s->id] = nullptr;
        c->freeSources.push_back(s);
    }
}

// Declares c, g and s in the calling function's own scope, so the lock is held until that function
// returns. An unknown id is passed over without an error, whereas the alGetSource calls report
// AL_INVALID_NAME.
#define QN_AL_SOURCE_OR_RETURN(id)          \
    ALCcontext* c = g_current;              \
    if (c == nullptr) return;               \
    Guard g(c->lock);                       \
    ALsource* s = AL_FindSource(c, id);     \
    if (s == nullptr) return;

void alSourcePlay(ALuint id) {
    QN_AL_SOURCE_OR_RETURN(id)
    s->state = AL_PLAYING;
    s->listenerMask = c->playListenerMask;
    // Start time, first-mix mark and delay count are set anew on every play, a resume after a
    // pause included. The read position is left as it stands.
    s->playTime = AL_TickTime();
    s->firstMix = true;
    s->delayedFrames = 0;
}

void alSourcePause(ALuint id) {
    QN_AL_SOURCE_OR_RETURN(id)
    s->state = AL_PAUSED;
}

void alSourceStop(ALuint id) {
    QN_AL_SOURCE_OR_RETURN(id)
    s->state = AL_STOPPED;
    // Counts the whole queue as processed, so that alSourceUnqueueBuffers will give all of it
    // back: with three queued and one processed, the count goes from 1 to 3.
    s->processed = s->queued;
}

// The queue is linked through the buffer records themselves, so a buffer may be in one queue, and
// once, at a time. Unknown buffer ids are skipped and the others are still queued.
void alSourceQueueBuffers(ALuint id, int count, const ALuint* buffers) {
    QN_AL_SOURCE_OR_RETURN(id)
    if (buffers == nullptr) return;
    for (int i = 0; i < count; ++i) {
        ALbuffer* b = AL_FindBuffer(c, buffers[i]);
        if (b == nullptr) continue;
        b->queueNext = nullptr;
        if (s->queueLast != nullptr)
            s->queueLast->queueNext = b;
        else
            s->queueFirst = b;
        s->queueLast = b;
        ++s->queued;
    }
    // A source that had no buffer begins with the head of the queue; one that already has a
    // current buffer keeps it.
    if (s->current == nullptr) s->current = s->queueFirst;
}

void alSourceUnqueueBuffers(ALuint id, int count, ALuint* out) {
    QN_AL_SOURCE_OR_RETURN(id)
    if (count > s->processed) {
        SetError(c, AL_INVALID_VALUE);
        return;
    }
    for (int i = 0; i < count; ++i) {
        ALbuffer* b = s->queueFirst;
        if (b == nullptr) break;
        s->queueFirst = b->queueNext;
        // The tail must go with the last buffer, or the next one queued would be linked behind a
        // buffer that has left.
        if (s->queueFirst == nullptr) s->queueLast = nullptr;
        b->queueNext = nullptr;
        if (out != nullptr) out[i] = b->id;
        // A buffer that has left the queue must not stay current, which would also keep
        // alDeleteBuffers from deleting it.
        if (s->current == b) s->current = nullptr;
        --s->queued;
        --s->processed;
    }
}

void alSourceListenerMask(ALuint id, uint32_t mask) {
    QN_AL_SOURCE_OR_RETURN(id)
    s->listenerMask = mask;
}

void alSourcef(ALuint id, ALenum param, float v) {
    QN_AL_SOURCE_OR_RETURN(id)
    auto inRange = [&](float lo, float hi) {
        // A NaN fails both comparisons and is refused like any value out of range; the property
        // then keeps its old value.
        if (v >= lo && v <= hi) return true;
        SetError(c, AL_INVALID_VALUE);
        return false;
    };
    switch (param) {
    case AL_CONE_INNER_ANGLE: if (inRange(0, 360)) s->coneInner = v; break;
    case AL_CONE_OUTER_ANGLE: if (inRange(0, 360)) s->coneOuter = v; break;
    // A pitch of 0 is accepted but stored as 0.001, and that is what a read gives back.
    case AL_PITCH: if (inRange(0, FLT_MAX)) s->pitch = std::max(v, 0.001f); break;
    case AL_GAIN: if (inRange(0, FLT_MAX)) s->gain = v; break;
    case AL_MIN_GAIN: if (inRange(0, 1)) s->minGain = v; break;
    case AL_MAX_GAIN: if (inRange(0, 1)) s->maxGain = v; break;
    case AL_REFERENCE_DISTANCE: if (inRange(0, FLT_MAX)) s->referenceDistance = v; break;
    case AL_ROLLOFF_FACTOR: if (inRange(0, FLT_MAX)) s->rolloff = v; break;
    case AL_CONE_OUTER_GAIN: if (inRange(0, 1)) s->coneOuterGain = v; break;
    case AL_MAX_DISTANCE: if (inRange(0, FLT_MAX)) s->maxDistance = v; break;
    case AL_SEC_OFFSET:
        // Without a current buffer there is no rate to scale by: ignored.
        if (inRange(0, FLT_MAX) && s->current != nullptr) {
            // Seconds become frames at the buffer's own rate: 1.5 at 48000 Hz is frame 72000.
            // Double keeps frame numbers exact where a float would begin to round.
            s->readFrame = uint32_t(double(v) * s->current->frequency);
            s->readFraction = 0;
        }
        break;
    case AL_SAMPLE_OFFSET:
        if (inRange(0, FLT_MAX)) {
            s->readFrame = uint32_t(v);
            s->readFraction = 0;
        }
        break;
    // Checked for range but moves nothing; reading it back gives 0.
    case AL_BYTE_OFFSET: inRange(0, FLT_MAX); break;
    case AL_DOPPLER_FACTOR_SOURCE: if (inRange(0, 1)) s->dopplerFactor = v; break;
    default: SetError(c, AL_INVALID_ENUM); break;
    }
}

void alSource3f(ALuint id, ALenum param, float x, float y, float z) {
    QN_AL_SOURCE_OR_RETURN(id)
    float* target = param == AL_POSITION ? s->position
                    : param == AL_DIRECTION ? s->direction
                    : param == AL_VELOCITY ? s->velocity
                                           : nullptr;
    if (target == nullptr) {
        SetError(c, AL_INVALID_ENUM);
        return;
    }
    target[0] = x, target[1] = y, target[2] = z;
}

void alSourcei(ALuint id, ALenum param, int32_t v) {
    QN_AL_SOURCE_OR_RETURN(id)
    switch (param) {
    case AL_SOURCE_RELATIVE:
    case AL_LOOPING:
        // These two flags take 0 or 1 and nothing else, unlike AL_SOURCE_NONPOSITIONAL, where any
        // value but 0 means true.
        if (v != 0 && v != 1) {
            SetError(c, AL_INVALID_VALUE);
            break;
        }
        (param == AL_LOOPING ? s->looping : s->relative) = v == 1;
        break;
    case AL_BUFFER: {
        // A playing or paused source keeps its buffer: it must be stopped before another can be
        // attached.
        if (s->state != AL_STOPPED && s->state != AL_INITIAL) {
            SetError(c, AL_INVALID_VALUE);
            break;
        }
        // Id 0, or one that is not known, gives null here and so detaches the buffer.
        ALbuffer* b = AL_FindBuffer(c, ALuint(v));
        s->current = b;
        s->readFrame = b != nullptr ? uint32_t(b->loopStart) : 0;
        s->readFraction = 0;
        if (b == nullptr) s->processed = 0;
        break;
    }
    case AL_DISTANCE_MODEL: s->distanceModel = v; break;
    case AL_SOURCE_NONPOSITIONAL: s->nonPositional = v != 0; break;
    case AL_CONE_INNER_ANGLE: case AL_CONE_OUTER_ANGLE: case AL_REFERENCE_DISTANCE: case AL_ROLLOFF_FACTOR:
    case AL_MAX_DISTANCE: case AL_SEC_OFFSET: case AL_SAMPLE_OFFSET: case AL_BYTE_OFFSET:
    case AL_DOPPLER_FACTOR_SOURCE:
        // Takes the same lock a second time, which works because it is recursive. The range checks
        // are made there. Pitch and the gains are not in this group and give AL_INVALID_ENUM as
        // integers.
        alSourcef(id, param, float(v));
        break;
    default: SetError(c, AL_INVALID_ENUM); break;
    }
}

namespace {
// The float value of a readable property; false for one that is not.
bool ReadSourceFloat(const ALsource* s, ALenum param, double* out) {
    // Offsets read as 0 unless the source is playing or paused, whatever its read position still
    // holds.
    const bool live = s->state == AL_PLAYING || s->state == AL_PAUSED;
    switch (param) {
    case AL_CONE_INNER_ANGLE: *out = s->coneInner; return true;
    case AL_CONE_OUTER_ANGLE: *out = s->coneOuter; return true;
    case AL_PITCH: *out = s->pitch; return true;
    // Answers the applied gain, not the one alSourcef stored, so a gain just set need not read
    // back the same.
    case AL_GAIN: *out = s->appliedGain; return true;
    case AL_MIN_GAIN: *out = s->minGain; return true;
    case AL_MAX_GAIN: *out = s->maxGain; return true;
    case AL_REFERENCE_DISTANCE: *out = s->referenceDistance; return true;
    case AL_ROLLOFF_FACTOR: *out = s->rolloff; return true;
    case AL_CONE_OUTER_GAIN: *out = s->coneOuterGain; return true;
    case AL_MAX_DISTANCE: *out = s->maxDistance; return true;
    case AL_SEC_OFFSET:
        *out = live && s->current != nullptr && s->current->frequency > 0
                   ? double(s->readFrame) / s->current->frequency
                   : 0.0;
        return true;
    case AL_SAMPLE_OFFSET: *out = live ? double(s->readFrame) : 0.0; return true;
    case AL_BYTE_OFFSET: *out = 0; return true;
    case AL_DOPPLER_FACTOR_SOURCE: *out = s->dopplerFactor; return true;
    default: return false;
    }
}
}  // namespace

void alGetSourcef(ALuint id, ALenum param, float* value) {
    ALCcontext* c = g_current;
    if (c == nullptr) return;
    Guard g(c->lock);
    // The pointer is checked before the id, so a call wrong in both reports AL_INVALID_VALUE.
    if (value == nullptr) return SetError(c, AL_INVALID_VALUE);
    ALsource* s = AL_FindSource(c, id);
    if (s == nullptr) return SetError(c, AL_INVALID_NAME);
    double d;
    if (ReadSourceFloat(s, param, &d))
        *value = float(d);
    else
        SetError(c, AL_INVALID_ENUM);
}

void alGetSourcei(ALuint id, ALenum param, int32_t* value) {
    ALCcontext* c = g_current;
    if (c == nullptr) return;
    Guard g(c->lock);
    if (value == nullptr) return SetError(c, AL_INVALID_VALUE);
    ALsource* s = AL_FindSource(c, id);
    if (s == nullptr) return SetError(c, AL_INVALID_NAME);
    switch (param) {
    case AL_SOURCE_RELATIVE: *value = s->relative; return;
    case AL_LOOPING: *value = s->looping; return;
    case AL_BUFFER: *value = s->current != nullptr ? int32_t(s->current->id) : 0; return;
    case AL_SOURCE_STATE: *value = s->state; return;
    case AL_BUFFERS_QUEUED: *value = s->queued; return;
    case AL_BUFFERS_PROCESSED: *value = s->processed; return;
    // The type is not tracked: every source gives this answer, with or without a queue.
    case AL_SOURCE_TYPE: *value = AL_UNDETERMINED; return;
    case AL_DISTANCE_MODEL: *value = s->distanceModel; return;
    case AL_CONE_INNER_ANGLE: case AL_CONE_OUTER_ANGLE: case AL_REFERENCE_DISTANCE: case AL_ROLLOFF_FACTOR:
    case AL_MAX_DISTANCE: case AL_SEC_OFFSET: case AL_SAMPLE_OFFSET: case AL_BYTE_OFFSET:
    case AL_DOPPLER_FACTOR_SOURCE: {
        double d = 0;
        // The cases above are all ones ReadSourceFloat knows, so its answer needs no test.
        // Converting a double beyond the int32 range is undefined, so a maximum distance of
        // FLT_MAX, for example, is cut to INT32_MAX.
        ReadSourceFloat(s, param, &d);
        *value = d >= 2147483647.0 ? INT32_MAX : int32_t(d);  // truncates
        return;
    }
    default: SetError(c, AL_INVALID_ENUM); return;
    }
}

// ---- buffers ----

void alGenBuffers(int count, ALuint* ids) {
    ALCcontext* c = g_current;
    if (c == nullptr || ids == nullptr) return;
    Guard g(c->lock);
    for (int i = 0; i < count; ++i) {
        auto* b = new ALbuffer();
        // Ids count upwards and a deleted buffer's id is not handed out again, unlike those of
        // sources. The record has no samples until alBufferData.
        b->id = c->nextBufferId++;
        c->buffers.push_back(b);
        ids[i] = b->id;
    }
}

namespace {
// Both tests are needed: AL_BUFFER can make a buffer current without queueing it, and a queued one
// need not be current.
bool BufferInUse(ALCcontext* c, const ALbuffer* b) {
    for (const ALsource* s : c->sources) {
        if (s == nullptr) continue;
        if (s->current == b) return true;
        for (const ALbuffer* q = s->queueFirst; q != nullptr; q = q->queueNext)
            if (q == b) return true;
    }
    return false;
}
}  // namespace

void alDeleteBuffers(int count, const ALuint* ids) {
    ALCcontext* c = g_current;
    if (c == nullptr || ids == nullptr) return;
    Guard g(c->lock);
    // Each id is judged alone: one in use sets the error and stays, while the rest of the list is
    // still deleted.
    for (int i = 0; i < count; ++i) {
        auto it = std::find_if(c->buffers.begin(), c->buffers.end(), [&](ALbuffer* b) { return b->id == ids[i]; });
        if (it == c->buffers.end()) continue;
        ALbuffer* b = *it;
        // A buffer a source still plays or holds queued stays: the mixer reads it.
        if (BufferInUse(c, b)) {
            SetError(c, AL_INVALID_OPERATION);
            continue;
        }
        c->buffers.erase(it);
        FreeBuffer(b);
    }
}

bool alIsBuffer(ALuint id) {
    ALCcontext* c = g_current;
    if (c == nullptr || id == 0) return false;
    Guard g(c->lock);
    return AL_FindBuffer(c, id) != nullptr;
}

// Keeps the pointer and copies nothing, so the bytes must live as long as the buffer uses them.
// Every check comes before the first change, so a refused call leaves the buffer as it was.
void alBufferData(ALuint id, ALenum format, const void* data, int32_t size, int32_t frequency) {
    ALCcontext* c = g_current;
    if (c == nullptr) return;
    Guard g(c->lock);
    ALbuffer* b = AL_FindBuffer(c, id);
    if (b == nullptr) return SetError(c, AL_INVALID_NAME);
    if (size <= 0) return SetError(c, AL_INVALID_VALUE);
    const bool accepted = (format >= AL_FORMAT_MONO8 && format <= AL_FORMAT_STEREO16) ||
                          (format >= AL_FORMAT_MONO_FLOAT32 && format <= AL_FORMAT_STEREO_DOUBLE_EXT);
    if (!accepted) return SetError(c, AL_INVALID_ENUM);
    const int frameSize = AL_FormatChannels(format) * AL_FormatBytes(format);
    // Whole frames only: 16-bit stereo has 4-byte frames, so 10 bytes are refused. The format
    // check above has already ruled out a frame size of 0.
    if (size % frameSize != 0) return SetError(c, AL_INVALID_VALUE);
    // Passing the same pointer again keeps the bytes, since they are still in use. The ownership
    // mark stays set, so a replacement block will be freed too and must also come from malloc.
    if (b->ownsData && b->data != data) std::free(const_cast<uint8_t*>(b->data));
    b->data = static_cast<const uint8_t*>(data);
    b->size = size;
    b->format = format;
    b->frequency = frequency;
    b->frameSize = frameSize;
    b->loopStart = 0;
    b->frameCount = size / frameSize;
}

void alGetBufferi(ALuint id, ALenum param, int32_t* value) {
    ALCcontext* c = g_current;
    if (c == nullptr) return;
    Guard g(c->lock);
    if (value == nullptr) return SetError(c, AL_INVALID_VALUE);
    ALbuffer* b = AL_FindBuffer(c, id);
    if (b == nullptr) return SetError(c, AL_INVALID_NAME);
    switch (param) {
    case AL_FREQUENCY: *value = b->frequency; break;
    case AL_BITS: *value = AL_FormatBytes(b->format) * 8; break;
    case AL_CHANNELS: *value = AL_FormatChannels(b->format); break;
    case AL_SIZE: *value = b->size; break;
    default: SetError(c, AL_INVALID_ENUM); break;
    }
}

void alBufferName(ALuint id, const char* name) {
    ALCcontext* c = g_current;
    if (c == nullptr) return;
    Guard g(c->lock);
    ALbuffer* b = AL_FindBuffer(c, id);
    if (b != nullptr) b->name = name != nullptr ? name : "";
}

// Hands over the bytes the buffer points at, so it belongs after alBufferData. With an unknown id
// nothing is taken over and the bytes are still the caller's to free.
void alBufferOwnData(ALuint id) {
    ALCcontext* c = g_current;
    if (c == nullptr) return;
    Guard g(c->lock);
    ALbuffer* b = AL_FindBuffer(c, id);
    if (b != nullptr) b->ownsData = true;
}

ALuint alCreateBufferFromPCM(const void* data, int32_t size, int channels, int bits, float rate) {
    ALenum format;
    if (channels == 1 && bits == 8) format = AL_FORMAT_MONO8;
    else if (channels == 1 && bits == 16) format = AL_FORMAT_MONO16;
    else if (channels == 2 && bits == 8) format = AL_FORMAT_STEREO8;
    else if (channels == 2 && bits == 16) format = AL_FORMAT_STEREO16;
    else return 0;
    ALCcontext* c = g_current;
    if (c == nullptr) return 0;
    Guard g(c->lock);
    // Reading the error empties the slot, so that whatever is found after alBufferData comes from
    // this call. An older unread error is kept and put back below.
    const ALenum before = alGetError();
    ALuint id = 0;
    alGenBuffers(1, &id);
    alBufferData(id, format, data, size, int32_t(rate));
    const ALenum error = alGetError();
    if (before != AL_NO_ERROR) SetError(c, before);
    if (error != AL_NO_ERROR) {
        // Drops the record only; the buffer was not marked as owning the samples, so they stay
        // with the caller.
        alDeleteBuffers(1, &id);
        // Set again because alGetError cleared it. If there was an older error as well, this one
        // replaces it.
        SetError(c, error);
        return 0;
    }
    return id;
}

namespace {
// Built byte by byte, so neither the alignment of the image nor the machine's byte order matters:
// 80 BB 00 00 reads as 48000.
uint32_t LE32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t LE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Returns the 0 that means no buffer, so a parser can give its reason and leave in one statement.
ALuint Refuse(std::string* why, const char* reason) {
    if (why != nullptr) *why = reason;
    return 0;
}
}  // namespace

// Walks the chunks until "data" and makes a buffer from it. The samples are not copied: the buffer
// points into the image, which must outlive it.
ALuint alCreateBufferFromWAV(const void* image, uint32_t size, std::string* why) {
    const auto* p = static_cast<const uint8_t*>(image);
    if (p == nullptr || size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
        return Refuse(why, "not a RIFF WAVE image");
    // Every size is checked against the bytes we were given, never against what the header says.
    uint64_t at = 12;
    bool haveFormat = false;
    int channels = 0, bits = 0;
    uint32_t rate = 0;
    while (true) {
        // The position is 64 bits wide, so adding a 32-bit chunk length cannot wrap round and slip
        // past these checks. It moves on by at least 8 each turn, so the loop ends.
        if (at + 8 > size) return Refuse(why, "no \"data\" chunk before the end");
        const uint8_t* chunk = p + at;
        const uint64_t length = LE32(chunk + 4);
        if (at + 8 + length > size) return Refuse(why, "a chunk runs past the end of the image");
        const uint8_t* body = chunk + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16) return Refuse(why, "the \"fmt \" chunk is shorter than 16 bytes");
            // Format tag 1 is plain PCM. Float, compressed and extensible files carry other tags
            // and are refused.
            if (LE16(body) != 1) return Refuse(why, "not integer PCM");
            channels = LE16(body + 2);
            rate = LE32(body + 4);
            bits = LE16(body + 14);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return Refuse(why, "the \"data\" chunk comes before the \"fmt \" chunk");
            // A length of 2 GB or more turns negative in the conversion, and alBufferData refuses
            // it as it does an empty chunk.
            const ALuint id = alCreateBufferFromPCM(body, int32_t(length), channels, bits, float(rate));
            if (id == 0) return Refuse(why, "unsupported channels, bits or size");
            return id;
        }
        // RIFF pads chunks to an even length without counting the pad byte: a 5-byte chunk takes 8
        // + 5 + 1 = 14 bytes.
        at += 8 + length + (length & 1);
    }
}

// ---- listener ----

void alListener3f(ALenum param, float x, float y, float z) {
    ALCcontext* c = g_current;
    if (c == nullptr) return;
    Guard g(c->lock);
    float* target = param == AL_POSITION ? c->listenerPosition : param == AL_VELOCITY ? c->listenerVelocity : nullptr;
    if (target == nullptr) return SetError(c, AL_INVALID_ENUM);
    target[0] = x, target[1] = y, target[2] = z;
}

void alListenerf(ALenum param, float value) {
    ALCcontext* c = g_current;
    if (c == nullptr) return;
    Guard g(c->lock);
    if (param != AL_GAIN) return SetError(c, AL_INVALID_ENUM);
    // Written as a negation so that a NaN is refused along with negative gains.
    if (!(value >= 0)) return SetError(c, AL_INVALID_VALUE);
    c->listenerGain = value;
}

// The array must hold as many floats as the property needs: one for the gain, three for position
// or velocity, six for orientation.
void alListenerfv(ALenum param, const float* v) {
    ALCcontext* c = g_current;
    if (c == nullptr || v == nullptr) return;
    Guard g(c->lock);
    switch (param) {
    case AL_POSITION: case AL_VELOCITY: alListener3f(param, v[0], v[1], v[2]); break;
    case AL_GAIN: alListenerf(param, v[0]); break;
    case AL_ORIENTATION:
        // The first three floats are the direction faced, the last three the up vector; both are
        // stored as given, without normalising.
        std::copy(v, v + 3, c->listenerAt);
        std::copy(v + 3, v + 6, c->listenerUp);
        break;
    default: SetError(c, AL_INVALID_ENUM); break;
    }
}
