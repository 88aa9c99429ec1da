// A media session over one video file: FFmpeg demuxes and decodes it on a decoder thread of the
// session's own, which hands each picture on as 4-byte R, G, B, A pixels (alpha 255, rows from the
// top, no padding) or, for the 8-bit 4:2:0 pictures nearly every clip decodes to, as the decoder's
// own planes, turned into pixels only when a caller asks for them; and each stretch of sound into signed 16-bit interleaved samples, and keeps a
// bounded queue of both ahead of the presentation clock. The caller's thread (the game's) only
// takes finished frames and sound blocks out of the queues; it never waits for the decoder.
//
// Times are media time, in 100-nanosecond units, counted from the start of the file.
//
// The clock: Start(position) seeks there (or, without a position, goes on from where the clock
// stands) and the session reports Started once the decoder has what that position needs (its
// first picture, or the end of the file); only then does the clock run, from the caller's clock
// function, so a slow first decode never shows as skipped time. Pause freezes the clock and reports
// Paused. Once the decoder has reached the end and the clock has passed the last picture and sound,
// Update reports EndOfPresentation and the clock stops there. Close stops the decoder thread and
// reports Closed. A failure to read the file past its start reports Error with the reason.
//
// Threads: every call is the caller's thread's; the decoder thread touches only the queues and the
// request fields, under the session's one lock, and does its decoding and conversion outside it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/video/Video_Yuv.h"

namespace video_platform {

using MediaTime = int64_t;  // 100-nanosecond units
constexpr MediaTime MEDIA_TIME_PER_SECOND = 10000000;
// The largest single block FFmpeg's libraries may allocate once a video has been opened: a picture
// of the largest size a session takes needs at most 128 MiB a plane (8192 x 8192, 16 bits).
constexpr size_t FFMPEG_LARGEST_BLOCK = size_t(256) << 20;

enum class SessionEventType { Started, Paused, EndOfPresentation, Error, Closed };

struct SessionEvent {
    SessionEventType type = SessionEventType::Started;
    std::string message;  // Error: what failed
};

// The sound of the file as the session hands it out.
struct AudioFormat {
    int32_t rate = 0;      // frames per second
    int32_t channels = 0;  // 1 or 2
};

// Microseconds of a monotonic clock; tests hand in one they move by hand.
using ClockFunction = int64_t (*)();

class Session {
public:
    // Opens the file and its decoders; null with the reason (naming the failed call) when it is
    // missing, not a media file, or has neither a picture nor a sound stream that can be decoded.
    // The decoder thread starts at once and fills the queues for position 0; nothing plays until
    // Start.
    static std::unique_ptr<Session> Open(const std::string& path, ClockFunction clock, std::string* why);
    virtual ~Session() = default;

    virtual MediaTime Duration() const = 0;
    virtual bool HasVideo() const = 0;
    virtual bool HasAudio() const = 0;
    // The size of the frames, as the latest picture (or, before one, the stream) gives it.
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    virtual AudioFormat Audio() const = 0;

    virtual void Start(std::optional<MediaTime> position) = 0;
    virtual void Pause() = 0;
    virtual void Close() = 0;
    // Moves the presentation on: the newest finished picture at or before the clock becomes the
    // current frame, and the start and end of the presentation are noticed. Once a frame.
    virtual void Update() = 0;
    // The next event since the last call, in order; false when there is none.
    virtual bool PollEvent(SessionEvent* event) = 0;
    virtual MediaTime Position() const = 0;

    // Copies min(size, the frame's bytes) of the current frame; false before the first.
    virtual bool CopyFrame(uint8_t* out, size_t size) = 0;
    // The current frame's pixels themselves, null before the first. They are never written again,
    // so a holder may keep them (to show or upload later) for as long as it likes without a copy.
    // A frame that came as planes is converted on the calling thread by the first call that asks.
    virtual std::shared_ptr<const std::vector<uint8_t>> Frame() = 0;
    // The current frame as the decoder's 8-bit 4:2:0 planes, which the holder keeps alive and
    // nobody writes again (a caller that converts on the GPU takes these instead of Frame()); null
    // before the first frame and for frames in any other format, which come as pixels only.
    virtual std::shared_ptr<const YuvPicture> FramePlanes() const = 0;
    // Whether the decoder thread makes every picture's pixels itself (true), for a caller that
    // cannot convert planes anywhere but on its own thread, or hands 4:2:0 ones on as planes (false,
    // the start). Pictures decoded before stay as they came.
    virtual void SetPixelsOnDecoder(bool pixels) = 0;
    // A number for the current frame, never given twice in a process (by any session): the same
    // number means the same pixels (0 before the first), so a caller that holds them can skip the copy.
    virtual uint64_t FrameSerial() const = 0;
    // The next block of sound for the current position (older blocks, from before a seek, are
    // dropped); false when the decoder has none ready.
    virtual bool TakeAudio(std::vector<int16_t>* samples) = 0;

    // Waits, at most timeoutMs, until the decoder has decoded what the presentation needs at
    // `position` (or has reached the end or failed, or holds as much as it queues ahead); tests and
    // benchmarks that move the clock by hand use it in place of sleeping. True when that happened
    // in time.
    virtual bool WaitForDecoder(MediaTime position, int32_t timeoutMs) = 0;
    // CPU time the decoder thread has used so far, in seconds.
    virtual double DecoderCpuSeconds() const = 0;
};

}  // namespace video_platform
