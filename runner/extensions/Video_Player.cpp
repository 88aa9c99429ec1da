/*
 * Keeps one player object that joins a media session to a sound source and turns the session's
 * events into a state number. Script calls either reach the session at once (pause, resume, seek)
 * or only leave a wish in the player (close, a volume without a sound source), which Video_Update
 * carries out. Video_Update is what drains events and feeds sound, so nothing moves on unless it
 * keeps being called. The player can outlive its session, so functions that need the session test
 * both pointers and otherwise answer a default.
 */
#include "runner/extensions/Video_Player.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "platform/video/Video_Session.h"
#include "runner/extensions/Video_Sound.h"
#include "runner/library/async/Async_Request.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/support/Timing.h"
#include "runner/runtime/kit/Script_Kit_Constants.h"

namespace {

using video_platform::MediaTime;
using video_platform::Session;
using video_platform::SessionEvent;
using video_platform::SessionEventType;

// MediaTime counts units of 100 nanoseconds, so 2500 ms is 25,000,000 units.
constexpr MediaTime UNITS_PER_MILLISECOND = 10000;
// Lies outside the 0 to 1 that Video_SetVolume allows, so it differs from every requested volume
// and makes Video_Update apply the first one.
constexpr double NO_VOLUME_YET = -1.0;

// Members are destroyed in reverse order, so the sound gives up its source before the session
// goes, the order ShutDownSession keeps by hand.
struct VideoPlayer {
    std::unique_ptr<Session> session;
    VideoSound sound;
    std::string fileName;
    int32_t state = VIDEO_NEW;
    // Read once at opening and kept here, so it can still be asked for after the session is gone.
    MediaTime duration = 0;
    bool loop = false;
    double currentVolume = NO_VOLUME_YET;
    double requestedVolume = 1.0;
    int32_t width = 1280, height = 720;  // until a video's own size is known
};

std::unique_ptr<VideoPlayer> g_player;
VideoDrawTarget g_drawTarget;

void PostEvent(const char* type) {
    const DsMapNamedValue value{"type", 0, type};
    AsyncEvent_PostMap(DsMap_CreateWith(1, &value), ASYNC_EVENT_SOCIAL);
}

// Records the volume as applied whether or not a source took it, so callers check HasService
// first; otherwise a pending volume would be lost.
void ApplyVolume(VideoPlayer& p, double volume) {
    p.currentVolume = volume;
    p.sound.SetGain(float(volume));
}

void OnSessionEvent(VideoPlayer& p, const SessionEvent& event) {
    switch (event.type) {
    case SessionEventType::Started:
        p.state = VIDEO_PLAYING;
        // Flush leaves the sound in its not-playing state, so after a seek or a loop it is this
        // call that lets Feed start the source again.
        p.sound.Play();
        PostEvent("video_start");
        break;
    case SessionEventType::Paused:
        p.state = VIDEO_PAUSED;
        p.sound.Pause();
        break;
    case SessionEventType::EndOfPresentation:
        if (p.loop) {
            // The tail of the old round is dropped before the restart, or it would still be heard
            // over the new beginning.
            p.sound.Flush();
            p.session->Start(MediaTime(0));
        } else {
            // Only a mark: Video_Update tests the state after its event loop, so the session is
            // told to close within the same call.
            p.state = VIDEO_CLOSE_WANTED;
        }
        break;
    case SessionEventType::Error:
        DebugConsole->Printf("Video: playback of \"%s\" stopped: %s\n", p.fileName.c_str(), event.message.c_str());
        p.state = VIDEO_CLOSE_WANTED;
        break;
    case SessionEventType::Closed: p.state = VIDEO_CLOSED; break;
    }
}

bool OpenSession(VideoPlayer& p, const char* fileName) {
    std::string why;
    p.session = Session::Open(fileName, Timing_GetMicroseconds, &why);
    if (p.session == nullptr) {
        DebugConsole->Printf("Video: cannot open \"%s\": %s\n", fileName, why.c_str());
        return false;
    }
    p.fileName = fileName;
    p.duration = p.session->Duration();
    if (p.session->HasVideo()) p.width = p.session->Width(), p.height = p.session->Height();
    // The result is not needed: without a source the video plays silently and its volume stays
    // pending.
    if (p.session->HasAudio()) p.sound.Open(p.session->Audio());
    p.session->Start(std::nullopt);
    p.state = VIDEO_OPENING;
    return true;
}

void ShutDownSession(VideoPlayer& p) {
    p.sound.Close();
    p.session.reset();
    // Set before the event is posted, so that by then Video_Open already accepts the next video.
    p.state = VIDEO_SHUT_DOWN;
    PostEvent("video_end");
}

}  // namespace

void Video_Open(const char* fileName) {
    if (g_player != nullptr && g_player->state != VIDEO_SHUT_DOWN) {
        DebugConsole->Output("Please close video player before attempting to play a new one\n");
        return;
    }
    // A player left from an earlier video is reused with its loop setting; the volume fields are
    // put back by hand below.
    if (g_player == nullptr) g_player = std::make_unique<VideoPlayer>();
    g_player->currentVolume = NO_VOLUME_YET;
    g_player->requestedVolume = 1.0;
    if (!OpenSession(*g_player, fileName != nullptr ? fileName : "")) {
        DebugConsole->Output("Video player being freed\n");
        g_player.reset();
    }
}

void Video_Update() {
    if (g_player == nullptr) return;
    VideoPlayer& p = *g_player;
    if (p.session != nullptr) {
        p.session->Update();
        SessionEvent event;
        while (p.session->PollEvent(&event)) OnSessionEvent(p, event);
        if (p.session->HasVideo() && p.session->Width() > 0 && p.session->Height() > 0)
            p.width = p.session->Width(), p.height = p.session->Height();
        // Fed after the events, so a flush made by a loop restart comes before new samples are
        // queued, not after.
        p.sound.Feed(*p.session);
    }
    if (p.requestedVolume != p.currentVolume && p.sound.HasService()) ApplyVolume(p, p.requestedVolume);
    if (p.state == VIDEO_CLOSE_WANTED && p.session != nullptr) {
        // Moving to the closing state keeps the next frame from closing again; the session's
        // Closed event then leads to the shutdown branch.
        p.state = VIDEO_CLOSING;
        p.sound.Flush();
        p.session->Close();
    } else if (p.state == VIDEO_CLOSED) {
        ShutDownSession(p);
    }
}

bool Video_CopyFrame(uint8_t* destination, int32_t width, int32_t height) {
    if (g_player == nullptr || g_player->session == nullptr || destination == nullptr || width <= 0 || height <= 0)
        return false;
    // Widened before multiplying so large sizes cannot overflow 32 bits; 1280 x 720 gives
    // 3,686,400 bytes.
    return g_player->session->CopyFrame(destination, size_t(width) * size_t(height) * 4);
}

std::shared_ptr<const std::vector<uint8_t>> Video_Frame() {
    return g_player != nullptr && g_player->session != nullptr ? g_player->session->Frame() : nullptr;
}

std::shared_ptr<const video_platform::YuvPicture> Video_FramePlanes() {
    return g_player != nullptr && g_player->session != nullptr ? g_player->session->FramePlanes() : nullptr;
}

void Video_WantPixelFrames() {
    if (g_player != nullptr && g_player->session != nullptr) g_player->session->SetPixelsOnDecoder(true);
}

uint64_t Video_FrameSerial() {
    return g_player != nullptr && g_player->session != nullptr ? g_player->session->FrameSerial() : 0;
}

void Video_SetVolume(double volume) {
    // NaN is turned away here because clamp would let it through, and as it equals nothing it
    // would look like a pending volume every frame.
    if (g_player == nullptr || std::isnan(volume)) return;
    volume = std::clamp(volume, 0.0, 1.0);
    if (volume == g_player->currentVolume) return;
    g_player->requestedVolume = volume;
    if (g_player->sound.HasService()) ApplyVolume(*g_player, volume);
}

double Video_GetVolume() {
    if (g_player == nullptr || !g_player->sound.HasService()) return 1.0;
    return g_player->currentVolume >= 0 ? g_player->currentVolume : 1.0;
}

void Video_EnableLoop(double value) {
    if (g_player != nullptr) g_player->loop = value > 0.5;
}
double Video_IsLooping() { return g_player != nullptr && g_player->loop ? 1.0 : 0.0; }

double Video_GetDuration() {
    return g_player != nullptr ? double(g_player->duration) / double(UNITS_PER_MILLISECOND) : 0.0;
}

double Video_GetPosition() {
    if (g_player == nullptr || g_player->session == nullptr) return 0.0;
    return double(g_player->session->Position()) / double(UNITS_PER_MILLISECOND);
}

void Video_SeekTo(double milliseconds) {
    if (g_player == nullptr || g_player->session == nullptr || std::isnan(milliseconds)) return;
    // Held inside what 64 bits of 100-nanosecond units can name before the conversion.
    const double units = std::clamp(milliseconds * double(UNITS_PER_MILLISECOND), 0.0, 9.0e18);
    // Sound queued from the old position is dropped first; it plays again once the session reports
    // Started.
    g_player->sound.Flush();
    g_player->session->Start(MediaTime(units));
}

void Video_Resume() {
    if (g_player != nullptr && g_player->session != nullptr) g_player->session->Start(std::nullopt);
}

void Video_Pause() {
    if (g_player != nullptr && g_player->session != nullptr) g_player->session->Pause();
}

void Video_Close() {
    // The session is closed by the next Video_Update, and the shutdown follows from its Closed
    // event.
    if (g_player != nullptr && g_player->session != nullptr) g_player->state = VIDEO_CLOSE_WANTED;
}

double Video_GetStatus() {
    if (g_player == nullptr) return 0;
    switch (g_player->state) {
    case VIDEO_OPENING: return 1;
    case VIDEO_PLAYING: return 2;
    case VIDEO_PAUSED: return 3;
    default: return 0;
    }
}

double Video_GetFormat() { return qn::video_format_rgba; }
double Video_GetWidth() { return g_player != nullptr ? g_player->width : 0; }
double Video_GetHeight() { return g_player != nullptr ? g_player->height : 0; }
double Video_GetOpenState() { return g_player != nullptr && g_player->state != VIDEO_SHUT_DOWN ? 0 : -1; }
int32_t Video_State() { return g_player != nullptr ? g_player->state : VIDEO_NEW; }

bool Video_WaitForDecoder(double milliseconds, int32_t timeoutMs) {
    if (g_player == nullptr || g_player->session == nullptr) return false;
    return g_player->session->WaitForDecoder(MediaTime(milliseconds * double(UNITS_PER_MILLISECOND)), timeoutMs);
}

double Video_DecoderCpuSeconds() {
    return g_player != nullptr && g_player->session != nullptr ? g_player->session->DecoderCpuSeconds() : 0.0;
}

VideoDrawTarget& Video_DrawTarget() { return g_drawTarget; }

void Video_Shutdown() {
    // Bypasses ShutDownSession, which is why no "video_end" is posted.
    g_player.reset();
    g_drawTarget = VideoDrawTarget{};
}
