// The media session over FFmpeg (libavformat demuxing, libavcodec decoding, libswscale to R, G, B,
// A pixels, libswresample to 16-bit interleaved sound), called through the table of
// Video_FFmpeg_Library.h.
//
// 8-bit 4:2:0 pictures leave the decoder thread as the codec's own planes, held by reference: the
// conversion to pixels writes 4 bytes a pixel where the planes take 1.5, and a caller that shows
// them on the GPU converts there, so the decoder thread does none of it. Pixels are made from the
// planes, once a frame, only for a caller that asks for them.
//
// Who may touch what: the format context, the codec contexts, the scaler and the resampler are the
// decoder thread's alone once Open has returned. Everything below "shared" in the class is guarded
// by m_mutex and read or written by both threads; the decoder takes the lock only to pick up a
// request, to take a spare pixel block, and to hand over a finished picture or sound block, never
// while it decodes or converts. m_wake wakes the decoder (room in the queues, a seek, the stop);
// m_decoded wakes WaitForDecoder (something decoded, the end, a failure).
//
// Generations: each seek starts a new generation. Pictures and sound blocks carry the generation
// they were decoded for; whatever the decoder finishes for an older one is dropped, so nothing from
// before a seek is ever shown or heard after it.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/video/Video_FFmpeg_Library.h"
#include "platform/video/Video_Session.h"
#include "platform/video/Video_Yuv.h"

namespace video_platform {
namespace {

// Set by the first open that found the libraries, before any session exists; every session and
// its decoder thread reads it after.
std::atomic<const FFmpegLibrary*> g_ffmpeg{nullptr};
const FFmpegLibrary& FF() { return *g_ffmpeg.load(std::memory_order_acquire); }

constexpr AVRational MEDIA_TIME_BASE{1, int(MEDIA_TIME_PER_SECOND)};
// Pictures decoded ahead of the clock, and how many more while the sound runs short (a file whose
// sound lies far behind its pictures still plays, with a gap in the sound, in bounded memory).
constexpr size_t PICTURES_AHEAD = 6;
constexpr size_t PICTURES_MOST = 16;
constexpr MediaTime SOUND_AHEAD = 2 * MEDIA_TIME_PER_SECOND;
constexpr MediaTime SOUND_SHORT = MEDIA_TIME_PER_SECOND / 4;
// Larger pictures are refused: a frame's bytes must fit the 32-bit sizes of the buffers that take it.
constexpr int64_t MOST_PIXELS = int64_t(8192) * 8192;
// Times past a year are a broken file's; they are held there so no sum overflows.
constexpr MediaTime LATEST_TIME = MediaTime(365) * 24 * 3600 * MEDIA_TIME_PER_SECOND;
constexpr MediaTime DEFAULT_PICTURE_TIME = MEDIA_TIME_PER_SECOND / 30;

std::string AvFailure(const char* call, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    FF().av_strerror(code, text, sizeof text);
    return std::string(call) + "() failed: " + text;
}

struct FormatCloser {
    void operator()(AVFormatContext* c) const { FF().avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { FF().avcodec_free_context(&c); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { FF().av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { FF().av_frame_free(&f); }
};
struct ScalerFreer {
    void operator()(SwsContext* s) const { FF().sws_freeContext(s); }
};
struct ResamplerFreer {
    void operator()(SwrContext* s) const { FF().swr_free(&s); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;

// Picture memory goes back to the pool when its last holder lets go (the session, a buffer that
// shows it, an upload still queued for the render thread), on whichever thread that is: pictures
// once handed out are never written again, so no holder needs a copy of its own.
class PicturePool : public std::enable_shared_from_this<PicturePool> {
public:
    std::shared_ptr<std::vector<uint8_t>> Take() {
        std::unique_ptr<std::vector<uint8_t>> block;
        {
            std::lock_guard lock(m_mutex);
            if (!m_spare.empty()) {
                block = std::move(m_spare.back());
                m_spare.pop_back();
            }
        }
        if (block == nullptr) block = std::make_unique<std::vector<uint8_t>>();
        std::weak_ptr<PicturePool> pool = weak_from_this();
        return std::shared_ptr<std::vector<uint8_t>>(block.release(), [pool](std::vector<uint8_t>* given) {
            std::unique_ptr<std::vector<uint8_t>> back(given);
            if (const std::shared_ptr<PicturePool> home = pool.lock()) home->Give(std::move(back));
        });
    }

private:
    void Give(std::unique_ptr<std::vector<uint8_t>> block) {
        std::lock_guard lock(m_mutex);
        if (m_spare.size() < SPARE_MOST) m_spare.push_back(std::move(block));
    }
    // The queue's pictures, the current one, the one a buffer shows and the one being uploaded.
    static constexpr size_t SPARE_MOST = PICTURES_MOST + 3;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<std::vector<uint8_t>>> m_spare;
};

// Planes the codec decoded into, kept by a reference of their own until the last holder lets go.
struct HeldPlanes {
    YuvPicture picture;
    AVFrame* frame = nullptr;
    HeldPlanes() = default;
    HeldPlanes(const HeldPlanes&) = delete;
    HeldPlanes& operator=(const HeldPlanes&) = delete;
    ~HeldPlanes() { FF().av_frame_free(&frame); }
};

// A picture is pixels, planes (pixels made from them on demand), or both once converted.
struct Picture {
    MediaTime start = 0, end = 0;
    uint64_t generation = 0;
    int32_t width = 0, height = 0;
    std::shared_ptr<const std::vector<uint8_t>> pixels;
    std::shared_ptr<const YuvPicture> planes;
};

struct SoundBlock {
    MediaTime start = 0, end = 0;
    uint64_t generation = 0;
    std::vector<int16_t> samples;
};

std::atomic<uint64_t> g_frameSerials{0};

MediaTime Clamp(MediaTime t) { return std::clamp<MediaTime>(t, 0, LATEST_TIME); }

// A decoder for the stream, on one thread (the session's decoder thread is the only one that
// decodes); null when the stream has no decoder or it cannot open. The codec's own frame or slice
// threads would lower no cost, only move it: they hand every picture between threads, which takes
// more CPU time in all, and a playing video leaves the game's other cores to the game.
CodecPtr OpenDecoder(const AVStream* stream) {
    const AVCodec* codec = FF().avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) return nullptr;
    CodecPtr context(FF().avcodec_alloc_context3(codec));
    if (context == nullptr || FF().avcodec_parameters_to_context(context.get(), stream->codecpar) < 0) return nullptr;
    context->thread_count = 1;
    context->pkt_timebase = stream->time_base;
    if (FF().avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;
    return context;
}

class FFmpegSession final : public Session {
public:
    FFmpegSession(std::unique_ptr<AVFormatContext, FormatCloser> format, ClockFunction clock)
        : m_format(std::move(format)), m_clock(clock) {}
    ~FFmpegSession() override { StopDecoder(); }

    bool Prepare(std::string* why);

    MediaTime Duration() const override { return m_duration; }
    bool HasVideo() const override { return m_video != nullptr; }
    bool HasAudio() const override { return m_audio != nullptr; }
    int32_t Width() const override { return m_width.load(); }
    int32_t Height() const override { return m_height.load(); }
    AudioFormat Audio() const override { return m_audioFormat; }

    void Start(std::optional<MediaTime> position) override;
    void Pause() override;
    void Close() override;
    void Update() override;
    bool PollEvent(SessionEvent* event) override;
    MediaTime Position() const override;
    bool CopyFrame(uint8_t* out, size_t size) override;
    std::shared_ptr<const std::vector<uint8_t>> Frame() override;
    void SetPixelsOnDecoder(bool pixels) override { m_pixelsOnDecoder = pixels; }
    std::shared_ptr<const YuvPicture> FramePlanes() const override {
        std::lock_guard lock(m_mutex);
        return m_hasCurrent ? m_current.planes : nullptr;
    }
    uint64_t FrameSerial() const override {
        std::lock_guard lock(m_mutex);
        return m_currentSerial;
    }
    bool TakeAudio(std::vector<int16_t>* samples) override;
    bool WaitForDecoder(MediaTime position, int32_t timeoutMs) override;
    double DecoderCpuSeconds() const override { return double(m_decoderCpuNs.load()) / 1e9; }

private:
    bool PrepareVideo(std::string* why);
    bool PrepareAudio(std::string* why);
    void StopDecoder();

    // ---- the decoder thread ----
    void Run();
    void Seek(MediaTime target);
    // Reads and decodes one packet; at the end of the file drains the decoders and marks the end.
    void ReadPacket(uint64_t generation);
    void Decode(AVCodecContext* codec, bool drain, uint64_t generation);
    void TakePicture(const AVFrame* frame, uint64_t generation);
    void TakeSound(const AVFrame* frame, uint64_t generation);
    bool Convert(const AVFrame* frame, Picture* picture);
    bool HoldPlanes(const AVFrame* frame, Picture* picture);
    MediaTime FrameStart(const AVFrame* frame, const AVStream* stream, MediaTime fallback) const;
    void MarkEnd(uint64_t generation, const std::string& failure);
    void NoteCpu();

    // ---- under m_mutex ----
    bool CanDecodeLocked() const;
    bool ReadyLocked() const;
    bool DecodedLocked(MediaTime position) const;
    MediaTime PositionLocked() const;
    void ClearQueuesLocked();

    std::unique_ptr<AVFormatContext, FormatCloser> m_format;
    ClockFunction m_clock;
    MediaTime m_duration = 0;
    MediaTime m_startOffset = 0;  // the file's own start, taken as time 0
    int m_videoIndex = -1, m_audioIndex = -1;
    CodecPtr m_video, m_audio;
    MediaTime m_pictureTime = DEFAULT_PICTURE_TIME;
    AudioFormat m_audioFormat;
    std::unique_ptr<SwsContext, ScalerFreer> m_scaler;
    // What the library's converter was last set up for; the colour details are set again when any of
    // it changes.
    struct ScalerSetting {
        int width = -1, height = -1, format = -1, colourspace = -1, fullRange = -1;
        bool operator==(const ScalerSetting&) const = default;
    };
    ScalerSetting m_scalerSetting;
    std::unique_ptr<SwrContext, ResamplerFreer> m_resampler;
    // Decoder thread: the one packet and the one frame every read and decode reuses, so playing
    // allocates nothing of its own per packet.
    PacketPtr m_packet;
    FramePtr m_frame;
    MediaTime m_discardBefore = 0;  // decoder thread: what the last seek asked to skip
    MediaTime m_nextSound = 0, m_nextPicture = 0;
    std::atomic<int32_t> m_width{0}, m_height{0};
    std::atomic<bool> m_pixelsOnDecoder{false};
    std::atomic<int64_t> m_decoderCpuNs{0};
    std::thread m_thread;

    // ---- shared ----
    mutable std::mutex m_mutex;
    std::condition_variable m_wake, m_decoded;
    bool m_stop = false;
    uint64_t m_generation = 1;
    bool m_seekPending = false;
    MediaTime m_seekTarget = 0;
    std::deque<Picture> m_pictures;
    std::deque<SoundBlock> m_sounds;
    MediaTime m_soundQueued = 0;
    std::shared_ptr<PicturePool> m_pool = std::make_shared<PicturePool>();
    Picture m_current;
    bool m_hasCurrent = false;
    uint64_t m_currentSerial = 0;
    // The generation the decoder reached the end of (0: none), the failure if it stopped on one.
    uint64_t m_endGeneration = 0;
    std::string m_failure;
    bool m_failureReported = false;
    MediaTime m_pictureDecodedEnd = 0, m_soundDecodedEnd = 0;  // this generation's
    // The clock: it stands at m_clockBase until it runs, then moves with m_clock from m_clockStart.
    MediaTime m_clockBase = 0;
    int64_t m_clockStart = 0;
    bool m_running = false, m_startPending = false, m_closed = false;
    std::deque<SessionEvent> m_events;
};

bool FFmpegSession::Prepare(std::string* why) {
    AVFormatContext* f = m_format.get();
    if (f->start_time != AV_NOPTS_VALUE) m_startOffset = Clamp(FF().av_rescale_q(f->start_time, AV_TIME_BASE_Q, MEDIA_TIME_BASE));
    if (f->duration != AV_NOPTS_VALUE && f->duration > 0)
        m_duration = Clamp(FF().av_rescale_q(f->duration, AV_TIME_BASE_Q, MEDIA_TIME_BASE));
    if (!PrepareVideo(why) || !PrepareAudio(why)) return false;
    if (m_video == nullptr && m_audio == nullptr) {
        *why = "no picture or sound stream that can be decoded";
        return false;
    }
    for (unsigned i = 0; i < f->nb_streams; ++i)
        if (int(i) != m_videoIndex && int(i) != m_audioIndex) f->streams[i]->discard = AVDISCARD_ALL;
    m_packet.reset(FF().av_packet_alloc());
    m_frame.reset(FF().av_frame_alloc());
    if (m_packet == nullptr || m_frame == nullptr) {
        *why = "av_packet_alloc() or av_frame_alloc() failed";
        return false;
    }
    m_thread = std::thread(&FFmpegSession::Run, this);
    return true;
}

bool FFmpegSession::PrepareVideo(std::string*) {
    const int index = FF().av_find_best_stream(m_format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) return true;
    AVStream* stream = m_format->streams[index];
    const int64_t pixels = int64_t(stream->codecpar->width) * stream->codecpar->height;
    if (stream->codecpar->width <= 0 || stream->codecpar->height <= 0 || pixels > MOST_PIXELS) return true;
    m_video = OpenDecoder(stream);
    if (m_video == nullptr) return true;
    m_videoIndex = index;
    m_width = stream->codecpar->width;
    m_height = stream->codecpar->height;
    const AVRational rate = FF().av_guess_frame_rate(m_format.get(), stream, nullptr);
    if (rate.num > 0 && rate.den > 0) m_pictureTime = std::max<MediaTime>(1, FF().av_rescale_q(1, av_inv_q(rate), MEDIA_TIME_BASE));
    return true;
}

bool FFmpegSession::PrepareAudio(std::string* why) {
    const int index = FF().av_find_best_stream(m_format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) return true;
    AVStream* stream = m_format->streams[index];
    CodecPtr codec = OpenDecoder(stream);
    if (codec == nullptr || codec->sample_rate <= 0 || codec->sample_rate > 384000 || codec->ch_layout.nb_channels <= 0)
        return true;
    AVChannelLayout in{}, out{};
    if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) FF().av_channel_layout_default(&in, codec->ch_layout.nb_channels);
    else FF().av_channel_layout_copy(&in, &codec->ch_layout);
    const int channels = std::min(2, codec->ch_layout.nb_channels);
    FF().av_channel_layout_default(&out, channels);
    SwrContext* resampler = nullptr;
    int r = FF().swr_alloc_set_opts2(&resampler, &out, AV_SAMPLE_FMT_S16, codec->sample_rate, &in, codec->sample_fmt,
                                codec->sample_rate, 0, nullptr);
    FF().av_channel_layout_uninit(&in);
    FF().av_channel_layout_uninit(&out);
    if (r >= 0) r = FF().swr_init(resampler);
    if (r < 0) {
        FF().swr_free(&resampler);
        *why = AvFailure("swr_init", r);
        return false;
    }
    m_resampler.reset(resampler);
    m_audio = std::move(codec);
    m_audioIndex = index;
    m_audioFormat = {m_audio->sample_rate, channels};
    return true;
}

void FFmpegSession::StopDecoder() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

// ---- the caller's side ----

MediaTime FFmpegSession::PositionLocked() const {
    MediaTime position = m_clockBase;
    if (m_running) position += (m_clock() - m_clockStart) * 10;
    if (m_endGeneration == m_generation && m_failure.empty() && position > m_pictureDecodedEnd &&
        position > m_soundDecodedEnd)
        position = std::max(m_pictureDecodedEnd, m_soundDecodedEnd);
    return Clamp(position);
}

MediaTime FFmpegSession::Position() const {
    std::lock_guard lock(m_mutex);
    return PositionLocked();
}

void FFmpegSession::ClearQueuesLocked() {
    m_pictures.clear();
    m_sounds.clear();
    m_soundQueued = 0;
}

void FFmpegSession::Start(std::optional<MediaTime> position) {
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) return;
        if (position) {
            ++m_generation;
            m_seekPending = true;
            m_seekTarget = Clamp(*position);
            m_clockBase = m_seekTarget;
            m_pictureDecodedEnd = m_soundDecodedEnd = m_seekTarget;
            ClearQueuesLocked();
        } else {
            m_clockBase = PositionLocked();
        }
        m_running = false;
        m_startPending = true;
    }
    m_wake.notify_all();
}

void FFmpegSession::Pause() {
    std::lock_guard lock(m_mutex);
    if (m_closed) return;
    m_clockBase = PositionLocked();
    m_running = m_startPending = false;
    m_events.push_back({SessionEventType::Paused, {}});
}

void FFmpegSession::Close() {
    StopDecoder();
    std::lock_guard lock(m_mutex);
    if (m_closed) return;
    m_closed = true;
    m_running = m_startPending = false;
    m_events.push_back({SessionEventType::Closed, {}});
}

bool FFmpegSession::ReadyLocked() const {
    if (m_seekPending) return false;
    if (m_endGeneration == m_generation) return true;
    const auto ofThisGeneration = [this](const auto& queue) {
        return std::any_of(queue.begin(), queue.end(), [this](const auto& e) { return e.generation == m_generation; });
    };
    if (m_video != nullptr) return ofThisGeneration(m_pictures) || (m_hasCurrent && m_current.generation == m_generation);
    return ofThisGeneration(m_sounds) || m_soundDecodedEnd > m_clockBase;
}

void FFmpegSession::Update() {
    bool consumed = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) return;
        if (m_startPending && ReadyLocked()) {
            m_startPending = false;
            m_running = true;
            m_clockStart = m_clock();
            m_events.push_back({SessionEventType::Started, {}});
        }
        const MediaTime position = PositionLocked();
        while (!m_pictures.empty() && m_running && m_pictures.front().start <= position) {
            m_current = std::move(m_pictures.front());
            m_hasCurrent = true;
            m_currentSerial = g_frameSerials.fetch_add(1) + 1;
            m_pictures.pop_front();
            consumed = true;
        }
        const bool decodedAll = m_endGeneration == m_generation && m_pictures.empty();
        if (decodedAll && !m_failure.empty() && !m_failureReported) {
            m_failureReported = true;
            m_running = false;
            m_events.push_back({SessionEventType::Error, m_failure});
        } else if (decodedAll && m_running && position >= std::max(m_pictureDecodedEnd, m_soundDecodedEnd)) {
            m_clockBase = position;
            m_running = false;
            m_events.push_back({SessionEventType::EndOfPresentation, {}});
        }
    }
    if (consumed) m_wake.notify_all();
}

bool FFmpegSession::PollEvent(SessionEvent* event) {
    std::lock_guard lock(m_mutex);
    if (m_events.empty()) return false;
    *event = std::move(m_events.front());
    m_events.pop_front();
    return true;
}

bool FFmpegSession::CopyFrame(uint8_t* out, size_t size) {
    const std::shared_ptr<const std::vector<uint8_t>> pixels = Frame();
    if (pixels == nullptr) return false;
    std::memcpy(out, pixels->data(), std::min(size, pixels->size()));
    return true;
}

// Converted outside the lock, so the decoder thread never waits for it; the pixels are kept with
// the frame unless a newer one came meanwhile.
std::shared_ptr<const std::vector<uint8_t>> FFmpegSession::Frame() {
    std::shared_ptr<const YuvPicture> planes;
    uint64_t serial = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_hasCurrent) return nullptr;
        if (m_current.pixels != nullptr) return m_current.pixels;
        planes = m_current.planes;
        serial = m_currentSerial;
    }
    if (planes == nullptr) return nullptr;
    const std::shared_ptr<std::vector<uint8_t>> pixels = m_pool->Take();
    pixels->resize(size_t(planes->width) * size_t(planes->height) * 4);
    Yuv_ToRgba(*planes, pixels->data(), int64_t(planes->width) * 4);
    std::lock_guard lock(m_mutex);
    if (m_hasCurrent && m_currentSerial == serial && m_current.pixels == nullptr) m_current.pixels = pixels;
    return pixels;
}

bool FFmpegSession::TakeAudio(std::vector<int16_t>* samples) {
    {
        std::lock_guard lock(m_mutex);
        while (!m_sounds.empty() && m_sounds.front().generation != m_generation) m_sounds.pop_front();
        if (m_sounds.empty() || !m_running) return false;
        m_soundQueued -= m_sounds.front().end - m_sounds.front().start;
        *samples = std::move(m_sounds.front().samples);
        m_sounds.pop_front();
    }
    m_wake.notify_all();
    return true;
}

bool FFmpegSession::DecodedLocked(MediaTime position) const {
    if (m_stop || m_closed || !m_failure.empty() || m_endGeneration == m_generation) return true;
    if (m_seekPending) return false;
    const bool pictures = m_video == nullptr || m_pictureDecodedEnd > position;
    const bool sound = m_audio == nullptr || m_soundDecodedEnd > position;
    return pictures && sound;
}

bool FFmpegSession::WaitForDecoder(MediaTime position, int32_t timeoutMs) {
    std::unique_lock lock(m_mutex);
    // A decoder whose queue is full waits for the presentation to take from it, so waiting here
    // longer would only run out the timeout.
    return m_decoded.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return DecodedLocked(position) || (!m_seekPending && !CanDecodeLocked());
    });
}

// ---- the decoder thread ----

bool FFmpegSession::CanDecodeLocked() const {
    if (m_endGeneration == m_generation) return false;
    const bool soundShort = m_audio != nullptr && m_soundQueued < SOUND_SHORT;
    return (m_pictures.size() < PICTURES_AHEAD && m_soundQueued < SOUND_AHEAD) ||
           (soundShort && m_pictures.size() < PICTURES_MOST);
}

void FFmpegSession::NoteCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    m_decoderCpuNs = int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void FFmpegSession::Run() {
    for (;;) {
        uint64_t generation = 0;
        std::optional<MediaTime> seek;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || m_seekPending || CanDecodeLocked(); });
            if (m_stop) break;
            if (m_seekPending) {
                seek = m_seekTarget;
                m_seekPending = false;
            }
            generation = m_generation;
        }
        if (seek) Seek(*seek);
        ReadPacket(generation);
        NoteCpu();
    }
    NoteCpu();
}

void FFmpegSession::Seek(MediaTime target) {
    const int64_t timestamp = FF().av_rescale_q(target + m_startOffset, MEDIA_TIME_BASE, AV_TIME_BASE_Q);
    // A file that cannot seek plays on from where it is; the pictures before the target are skipped.
    FF().av_seek_frame(m_format.get(), -1, timestamp, AVSEEK_FLAG_BACKWARD);
    if (m_video != nullptr) FF().avcodec_flush_buffers(m_video.get());
    if (m_audio != nullptr) {
        FF().avcodec_flush_buffers(m_audio.get());
        FF().swr_init(m_resampler.get());  // drops what it held back from before the seek
    }
    m_discardBefore = target;
    m_nextSound = m_nextPicture = target;
}

void FFmpegSession::ReadPacket(uint64_t generation) {
    const int r = FF().av_read_frame(m_format.get(), m_packet.get());
    if (r == AVERROR_EOF || (r < 0 && m_format->pb != nullptr && FF().avio_feof(m_format->pb))) {
        if (m_video != nullptr) Decode(m_video.get(), true, generation);
        if (m_audio != nullptr) Decode(m_audio.get(), true, generation);
        return MarkEnd(generation, {});
    }
    if (r < 0) return MarkEnd(generation, AvFailure("av_read_frame", r));
    if (m_packet->stream_index == m_videoIndex) Decode(m_video.get(), false, generation);
    else if (m_packet->stream_index == m_audioIndex) Decode(m_audio.get(), false, generation);
    FF().av_packet_unref(m_packet.get());
}

// Sends the packet just read, or with `drain` the end of the stream, and takes what comes out. A
// packet the decoder refuses (a damaged one) is passed over: the pictures around it still play.
void FFmpegSession::Decode(AVCodecContext* codec, bool drain, uint64_t generation) {
    if (FF().avcodec_send_packet(codec, drain ? nullptr : m_packet.get()) < 0 && !drain) return;
    while (FF().avcodec_receive_frame(codec, m_frame.get()) >= 0) {
        if (codec == m_video.get()) TakePicture(m_frame.get(), generation);
        else TakeSound(m_frame.get(), generation);
        FF().av_frame_unref(m_frame.get());
    }
    if (drain) FF().avcodec_flush_buffers(codec);  // drained: ready for the next loop round
}

MediaTime FFmpegSession::FrameStart(const AVFrame* frame, const AVStream* stream, MediaTime fallback) const {
    const int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) return fallback;
    return Clamp(FF().av_rescale_q(pts, stream->time_base, MEDIA_TIME_BASE) - m_startOffset);
}

// Decoders copy some of a picture's fields from the file into FFmpeg's enums unchecked, so a file
// can put any number there; C++ may not read an enum past its enumerators' range, so such fields
// are read as the integers they hold.
template <typename Enum>
int FieldFromFile(const Enum& field) {
    static_assert(sizeof(Enum) == sizeof(int));
    int value;
    std::memcpy(&value, &field, sizeof value);
    return value;
}

// The 4:2:0 layouts decoders give for 8-bit video, converted by our own code; the library's
// converter takes every other format, and every picture on a processor without SSSE3, where our
// scalar code would be the slower.
bool OwnConversion(const AVFrame* frame, YuvPicture* yuv) {
    static const bool vectors = Yuv_PathRuns(YuvPath::Ssse3);
    if (!vectors) return false;
    const auto format = AVPixelFormat(frame->format);
    if (format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUVJ420P && format != AV_PIX_FMT_NV12) return false;
    const bool interleaved = format == AV_PIX_FMT_NV12;
    yuv->luma = frame->data[0];
    yuv->lumaStride = frame->linesize[0];
    for (int i = 0; i < 2; ++i) {
        yuv->chroma[i] = frame->data[1 + i];
        yuv->chromaStride[i] = frame->linesize[1 + i];
    }
    if (yuv->luma == nullptr || yuv->chroma[0] == nullptr || (!interleaved && yuv->chroma[1] == nullptr)) return false;
    yuv->width = frame->width, yuv->height = frame->height;
    yuv->layout = interleaved ? ChromaLayout::Interleaved : ChromaLayout::Planar;
    yuv->matrix = FieldFromFile(frame->colorspace) == AVCOL_SPC_BT709 ? YuvMatrix::Bt709 : YuvMatrix::Bt601;
    const bool fullRange = FieldFromFile(frame->color_range) == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P;
    yuv->range = fullRange ? YuvRange::Full : YuvRange::Limited;
    return true;
}

bool SizeFits(const AVFrame* frame) {
    return frame->width > 0 && frame->height > 0 && int64_t(frame->width) * frame->height <= MOST_PIXELS;
}

// A reference to the codec's planes, no copy; false for a format our own converter does not take.
bool FFmpegSession::HoldPlanes(const AVFrame* frame, Picture* picture) {
    YuvPicture yuv;
    if (!SizeFits(frame) || !OwnConversion(frame, &yuv)) return false;
    auto held = std::make_shared<HeldPlanes>();
    held->frame = FF().av_frame_clone(frame);
    if (held->frame == nullptr || !OwnConversion(held->frame, &held->picture)) return false;
    picture->planes = std::shared_ptr<const YuvPicture>(held, &held->picture);
    picture->width = frame->width, picture->height = frame->height;
    return true;
}

bool FFmpegSession::Convert(const AVFrame* frame, Picture* picture) {
    const int width = frame->width, height = frame->height;
    if (!SizeFits(frame)) return false;
    YuvPicture yuv;
    if (OwnConversion(frame, &yuv)) {
        const std::shared_ptr<std::vector<uint8_t>> pixels = m_pool->Take();
        pixels->resize(size_t(width) * size_t(height) * 4);
        Yuv_ToRgba(yuv, pixels->data(), int64_t(width) * 4);
        picture->pixels = pixels;
        picture->width = width, picture->height = height;
        return true;
    }
    const auto format = AVPixelFormat(frame->format);
    // Without accurate rounding the library takes a fast converter that leaves the last columns of
    // widths that are no multiple of 8 unwritten and writes past the end of pictures narrower than 16.
    // Without full chroma interpolation its output goes through 8-bit tables that lose the limited
    // range's expansion (a grey of luma 126 stays 126 instead of becoming 128): the full path computes
    // the usual matrix as our own converter does.
    SwsContext* scaler = FF().sws_getCachedContext(m_scaler.release(), width, height, format, width, height,
                                                   AV_PIX_FMT_RGBA,
                                                   SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                                   nullptr, nullptr);
    m_scaler.reset(scaler);
    if (scaler == nullptr) return false;
    const int colourspace = FieldFromFile(frame->colorspace) == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    const bool jpegFormat = format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
                            format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P;
    const int fullRange = FieldFromFile(frame->color_range) == AVCOL_RANGE_JPEG || jpegFormat ? 1 : 0;
    // A context made anew (the picture's size or format changed) starts from the library's defaults.
    const ScalerSetting setting{width, height, int(format), colourspace, fullRange};
    if (!(setting == m_scalerSetting)) {
        FF().sws_setColorspaceDetails(scaler, FF().sws_getCoefficients(colourspace), fullRange,
                                      FF().sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        m_scalerSetting = setting;
    }
    const std::shared_ptr<std::vector<uint8_t>> pixels = m_pool->Take();
    pixels->resize(size_t(width) * size_t(height) * 4);
    uint8_t* planes[4] = {pixels->data(), nullptr, nullptr, nullptr};
    const int strides[4] = {width * 4, 0, 0, 0};
    if (FF().sws_scale(scaler, frame->data, frame->linesize, 0, height, planes, strides) != height) return false;
    picture->pixels = pixels;
    picture->width = width, picture->height = height;
    return true;
}

void FFmpegSession::TakePicture(const AVFrame* frame, uint64_t generation) {
    Picture picture;
    picture.start = FrameStart(frame, m_format->streams[m_videoIndex], m_nextPicture);
    picture.end = Clamp(picture.start + m_pictureTime);
    picture.generation = generation;
    m_nextPicture = picture.end;
    if (picture.end <= m_discardBefore) return;
    if ((m_pixelsOnDecoder || !HoldPlanes(frame, &picture)) && !Convert(frame, &picture)) return;
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation) return;
        m_width = picture.width;
        m_height = picture.height;
        m_pictureDecodedEnd = std::max(m_pictureDecodedEnd, picture.end);
        m_pictures.push_back(std::move(picture));
    }
    m_decoded.notify_all();
}

void FFmpegSession::TakeSound(const AVFrame* frame, uint64_t generation) {
    if (frame->nb_samples <= 0) return;
    const int room = FF().swr_get_out_samples(m_resampler.get(), frame->nb_samples);
    if (room <= 0) return;
    const int channels = m_audioFormat.channels;
    SoundBlock block;
    block.samples.resize(size_t(room) * size_t(channels));
    auto* out = reinterpret_cast<uint8_t*>(block.samples.data());
    const int made = FF().swr_convert(m_resampler.get(), &out, room, const_cast<const uint8_t**>(frame->extended_data),
                                 frame->nb_samples);
    if (made <= 0) return;
    block.start = FrameStart(frame, m_format->streams[m_audioIndex], m_nextSound);
    const int64_t rate = m_audioFormat.rate;
    int64_t skipped = 0;
    if (block.start < m_discardBefore) skipped = (m_discardBefore - block.start) * rate / MEDIA_TIME_PER_SECOND;
    block.end = Clamp(block.start + made * MEDIA_TIME_PER_SECOND / rate);
    m_nextSound = block.end;
    if (skipped >= made) return;
    block.samples.resize(size_t(made) * size_t(channels));
    block.samples.erase(block.samples.begin(), block.samples.begin() + skipped * channels);
    if (skipped > 0) block.start = m_discardBefore;
    block.generation = generation;
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation) return;
        m_soundDecodedEnd = std::max(m_soundDecodedEnd, block.end);
        m_soundQueued += block.end - block.start;
        m_sounds.push_back(std::move(block));
    }
    m_decoded.notify_all();
}

void FFmpegSession::MarkEnd(uint64_t generation, const std::string& failure) {
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation) return;
        m_endGeneration = generation;
        if (!failure.empty() && m_failure.empty()) m_failure = failure;
    }
    m_decoded.notify_all();
}

}  // namespace

std::unique_ptr<Session> Session::Open(const std::string& path, ClockFunction clock, std::string* why) {
    const FFmpegLibrary* library = OpenFFmpeg(why);
    if (library == nullptr) return nullptr;
    g_ffmpeg.store(library, std::memory_order_release);
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        // The session reports its own failures; FFmpeg's lines on standard error would repeat them.
        FF().av_log_set_level(AV_LOG_QUIET);
        // A few bytes of a file can declare a table of any size, which the demuxers allocate
        // before reading it: no single block of the libraries may pass FFMPEG_LARGEST_BLOCK.
        FF().av_max_alloc(FFMPEG_LARGEST_BLOCK);
    });
    AVFormatContext* raw = nullptr;
    int r = FF().avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (r < 0) {
        *why = AvFailure("avformat_open_input", r);
        return nullptr;
    }
    std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
    r = FF().avformat_find_stream_info(raw, nullptr);
    if (r < 0) {
        *why = AvFailure("avformat_find_stream_info", r);
        return nullptr;
    }
    auto session = std::make_unique<FFmpegSession>(std::move(format), clock);
    if (!session->Prepare(why)) return nullptr;
    return session;
}

}  // namespace video_platform
