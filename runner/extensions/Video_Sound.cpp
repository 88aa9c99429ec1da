#include "runner/extensions/Video_Sound.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// How much sound is queued ahead of what plays: enough to bridge a slow frame or two, little
// enough that a seek or a pause drops no more than that.
constexpr int64_t AHEAD_SECONDS_DIVISOR = 3;

}  // namespace

bool VideoSound::Open(const video_platform::AudioFormat& format) {
    Close();
    ALCcontext* context = alcGetCurrentContext();
    if (context == nullptr || format.rate <= 0 || (format.channels != 1 && format.channels != 2)) return false;
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR || source == 0) return false;
    alSourcei(source, AL_SOURCE_NONPOSITIONAL, 1);
    m_source = source;
    m_context = context;
    m_format = format;
    return true;
}

bool VideoSound::HasService() const { return m_source != 0 && alcGetCurrentContext() == m_context; }

void VideoSound::SetGain(float gain) {
    if (HasService()) alSourcef(m_source, AL_GAIN, gain);
}

void VideoSound::TakeOffPlayed() {
    int32_t processed = 0;
    alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
    for (int32_t i = 0; i < processed && !m_queuedFrames.empty(); ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(m_source, 1, &buffer);
        alDeleteBuffers(1, &buffer);
        m_aheadFrames -= m_queuedFrames.front();
        m_queuedFrames.pop_front();
    }
}

void VideoSound::Feed(video_platform::Session& session) {
    if (!HasService()) return;
    // Held across the whole feed, so the device thread cannot run the queue dry between taking off
    // what played and queueing more (the new buffers would then follow a stale current one).
    std::lock_guard lock(m_context->lock);
    TakeOffPlayed();
    const int64_t most = m_format.rate / AHEAD_SECONDS_DIVISOR;
    while (m_aheadFrames < most && session.TakeAudio(&m_samples)) {
        const size_t bytes = m_samples.size() * sizeof(int16_t);
        if (bytes == 0 || bytes > size_t(INT32_MAX)) continue;
        // The buffer owns its copy (freed with free by the AL layer), so the block can go at once.
        void* copy = std::malloc(bytes);
        if (copy == nullptr) continue;
        std::memcpy(copy, m_samples.data(), bytes);
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        alBufferData(buffer, m_format.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, copy, int32_t(bytes),
                     m_format.rate);
        alBufferOwnData(buffer);
        alSourceQueueBuffers(m_source, 1, &buffer);
        const int64_t frames = int64_t(m_samples.size()) / m_format.channels;
        m_queuedFrames.push_back(frames);
        m_aheadFrames += frames;
    }
    // A source that ran dry stops; it plays again as soon as there is something queued.
    int32_t state = 0;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    if (m_playing && state != AL_PLAYING && !m_queuedFrames.empty()) alSourcePlay(m_source);
}

void VideoSound::Play() {
    m_playing = true;
    if (HasService() && !m_queuedFrames.empty()) alSourcePlay(m_source);
}

void VideoSound::Pause() {
    m_playing = false;
    if (HasService()) alSourcePause(m_source);
}

void VideoSound::Flush() {
    m_playing = false;
    if (!HasService()) return;
    std::lock_guard lock(m_context->lock);
    alSourceStop(m_source);  // every queued buffer counts as played now
    TakeOffPlayed();
    alSourcei(m_source, AL_BUFFER, 0);  // the next buffer plays from its start
    m_queuedFrames.clear();
    m_aheadFrames = 0;
}

void VideoSound::Close() {
    if (m_source == 0) return;
    Flush();
    if (HasService()) alDeleteSources(1, &m_source);
    m_source = 0;
    m_context = nullptr;
}
