// The video's sound as one non-positional source of the audio floor's AL-style context: blocks of
// samples from the session are queued on it as buffers that own their copy, a little ahead of what
// plays, and played buffers are taken off and deleted each frame. The source's gain is the video's
// volume; the listener's master gain and the mixer apply as to any sound. Without a current context
// (no audio, -noaudio) there is no source and nothing plays: the volume has no service.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/video/Video_Session.h"
#include "runner/audio/AL_Layer.h"

class VideoSound {
public:
    VideoSound() = default;
    ~VideoSound() { Close(); }
    VideoSound(const VideoSound&) = delete;
    VideoSound& operator=(const VideoSound&) = delete;

    // A source for sound of that format; false (and no source) without a context or sound.
    bool Open(const video_platform::AudioFormat& format);
    // The stream volume service: a source in the context that made it.
    bool HasService() const;
    void SetGain(float gain);
    // Takes played buffers off and queues what the session has ready, up to a little ahead.
    void Feed(video_platform::Session& session);
    void Play();
    void Pause();
    // Stops and drops every queued buffer (a seek).
    void Flush();
    void Close();

private:
    void TakeOffPlayed();

    ALuint m_source = 0;
    ALCcontext* m_context = nullptr;
    video_platform::AudioFormat m_format;
    std::deque<int64_t> m_queuedFrames;  // per queued buffer, oldest first
    int64_t m_aheadFrames = 0;
    bool m_playing = false;
    std::vector<int16_t> m_samples;
};
