// The video built-ins: the script face of the runner's one video player (Video_Player.h). Each
// answers the real 0 unless it says otherwise.
//
// video_draw brings the newest frame into a surface the game draws like any other: the frame goes
// into a fixed buffer of width x height x 4 bytes and from there into a render-target surface of
// the frame's size, both made here and kept between calls (the frame target), made
// again when the frame's size changes and freed by the first call that finds no open video. It
// answers [status, surface, -1]: [0, surface, -1] with a frame, [-1, -1, -1] without a video or
// before the first frame. A game that deleted the frame buffer itself gets both made again.
//
// A decoded frame is never written again, so a frame of the buffer's size is not copied at all: the
// buffer shows the frame's own memory and the surface's upload holds it until the device has taken
// it. Two frame-sized copies a frame were most of the game thread's video cost.
//
// On a device with a thread of its own, a frame that comes as the decoder's planes goes to the
// surface as they are and is converted there, just before its upload, off both the game's thread
// and the decoder's. The buffer is then left as it was (the surface, read back, has the frame); it
// shows a frame's pixels whenever they come ready made, as on a display without such a thread.
#include <cmath>
#include <memory>
#include <vector>

#include "runner/extensions/Function_Platform_Internal.h"
#include "runner/extensions/Video_Player.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/library/buffers/Buffer.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/values/Array.h"

namespace {

using namespace qn::builtin;

void AnswerDraw(RValue* result, double status, double surface) {
    const double values[3] = {status, surface, -1};
    ReleaseResult(result);
    RValue_CreateRealArray(result, 3, values);
}

void DeleteTargetBuffer(VideoDrawTarget& t) {
    if (t.buffer >= 0 && Buffer_Get(t.buffer) != nullptr) Buffer_Free(t.buffer);
    t.buffer = -1;
}

void ForgetTarget(VideoDrawTarget& t) {
    if (Surface_Exists(t.surface)) Surface_Free(t.surface, true);
    DeleteTargetBuffer(t);
    t.surface = t.width = t.height = -1;
    t.frameSerial = 0;
}

// The first call with an open video, or after the surface was lost: a 1 x 1 surface and a 4-byte
// buffer, replaced at once by ones of the frame's size.
void MakeSmallTarget(VideoDrawTarget& t) {
    t.width = t.height = 1;
    t.frameSerial = 0;
    t.surface = Surface_Create(1, 1, -1);
    DebugConsole->Printf("Surface Created!!! %d\n", t.surface);
    DeleteTargetBuffer(t);
    t.buffer = Buffer_Create(4, BUFFER_FIXED, 1);
    DebugConsole->Printf("CreateBuffer!!! %d\n", t.buffer);
}

void FitTargetToFrame(VideoDrawTarget& t, int32_t width, int32_t height) {
    t.width = width, t.height = height;
    t.frameSerial = 0;
    if (Surface_Exists(t.surface)) {
        Surface_Free(t.surface, true);
        DebugConsole->Output("Surface Free\n");
    }
    if (t.buffer >= 0 && Buffer_Get(t.buffer) != nullptr) {
        Buffer_Free(t.buffer);
        DebugConsole->Output("Buffer delete\n");
    }
    t.buffer = -1;
    const bool depthWasDisabled = Surface_DepthDisabled();
    Surface_SetDepthDisabled(true);
    t.surface = Surface_Create(width, height, -1);
    Surface_SetDepthDisabled(depthWasDisabled);
    const int64_t bytes = int64_t(width) * height * 4;
    t.buffer = Buffer_Create(int32_t(bytes), BUFFER_FIXED, 1);
    DebugConsole->Printf("Surface Created!!! %d; W: %d H: %d\n", t.surface, width, height);
    DebugConsole->Printf("CreateBuffer!!! %d; size: %d\n", t.buffer, int32_t(bytes));
}

QN_BUILTIN_HANDLER(F_VideoDraw) {
    VideoDrawTarget& t = Video_DrawTarget();
    const double openState = Video_GetOpenState();
    if (openState != 0) {
        ForgetTarget(t);
        return AnswerDraw(result, -1, -1);
    }
    IBuffer* buffer = Buffer_Get(t.buffer);
    if (Surface_Exists(t.surface) && buffer == nullptr) Surface_Free(t.surface, true);
    if (!Surface_Exists(t.surface)) MakeSmallTarget(t);
    const auto width = int32_t(Video_GetWidth()), height = int32_t(Video_GetHeight());
    if (width != 0 && height != 0 && (width != t.width || height != t.height)) FitTargetToFrame(t, width, height);
    buffer = Buffer_Get(t.buffer);
    const int64_t bytes = int64_t(t.width) * t.height * 4;
    if (buffer == nullptr || !Surface_Exists(t.surface) || buffer->m_size < bytes) return AnswerDraw(result, -1, -1);
    // A game drawing faster than the video's rate asks again for a frame the surface already shows:
    // the two frame-sized copies are left out then.
    const uint64_t serial = Video_FrameSerial();
    std::shared_ptr<const video_platform::YuvPicture> planes;
    if (serial != 0 && serial != t.frameSerial) planes = Video_FramePlanes();
    if (planes != nullptr && Surface_WriteYuvPicture(t.surface, planes)) {
        t.frameSerial = serial;
    } else if (serial == 0 || serial != t.frameSerial) {
        // A display that takes no planes gets its frames' pixels from the decoder thread from now on.
        if (planes != nullptr) Video_WantPixelFrames();
        const std::shared_ptr<const std::vector<uint8_t>> frame = Video_Frame();
        if (frame == nullptr) return AnswerDraw(result, -1, -1);
        if (int64_t(frame->size()) == bytes) {
            // The buffer is the target's own; what a game writes into it anyway lands in the frame.
            buffer->ShowLentMemory(frame, const_cast<uint8_t*>(frame->data()), int32_t(bytes));
            Surface_WriteSharedPixels(t.surface, frame, frame->data());
        } else {
            if (!Video_CopyFrame(buffer->m_data, t.width, t.height)) return AnswerDraw(result, -1, -1);
            buffer->SetSurface(t.surface, 0);
        }
        t.frameSerial = serial;
    }
    AnswerDraw(result, openState, t.surface);
}

QN_BUILTIN_HANDLER(F_VideoOpen) {
    Video_Open(ReadString(args, 0));
    SetReal(result, 0);
}
QN_BUILTIN_HANDLER(F_VideoClose) {
    Video_Close();
    SetReal(result, 0);
}
QN_BUILTIN_HANDLER(F_VideoSetVolume) {
    Video_SetVolume(ReadReal(args, 0));
    SetReal(result, 0);
}
QN_BUILTIN_HANDLER(F_VideoPause) {
    Video_Pause();
    SetReal(result, 0);
}
QN_BUILTIN_HANDLER(F_VideoResume) {
    Video_Resume();
    SetReal(result, 0);
}
QN_BUILTIN_HANDLER(F_VideoEnableLoop) {
    Video_EnableLoop(ReadReal(args, 0));
    SetReal(result, 0);
}
QN_BUILTIN_HANDLER(F_VideoSeekTo) {
    Video_SeekTo(ReadReal(args, 0));
    SetReal(result, 0);
}
QN_BUILTIN_HANDLER(F_VideoGetDuration) { SetReal(result, Video_GetDuration()); }
QN_BUILTIN_HANDLER(F_VideoGetPosition) { SetReal(result, Video_GetPosition()); }
QN_BUILTIN_HANDLER(F_VideoGetStatus) { SetReal(result, Video_GetStatus()); }
QN_BUILTIN_HANDLER(F_VideoGetFormat) { SetReal(result, Video_GetFormat()); }
QN_BUILTIN_HANDLER(F_VideoIsLooping) { SetReal(result, Video_IsLooping()); }
QN_BUILTIN_HANDLER(F_VideoGetVolume) { SetReal(result, Video_GetVolume()); }

constexpr BuiltinRow VIDEO_ROWS[] = {
    {"video_open", F_VideoOpen, 1, "filename -> real",
     "opens a video file to play; async social events tell how it goes (answers 0)"},
    {"video_close", F_VideoClose, 0, "-> real", "closes the video (answers 0)"},
    {"video_draw", F_VideoDraw, 0, "-> array",
     "the video's state and its current frame's surface: [status, surface, ...]"},
    {"video_set_volume", F_VideoSetVolume, 1, "volume -> real", "sets the video's volume, 0 to 1 (answers 0)"},
    {"video_pause", F_VideoPause, 0, "-> real", "pauses the video (answers 0)"},
    {"video_resume", F_VideoResume, 0, "-> real", "resumes the paused video (answers 0)"},
    {"video_enable_loop", F_VideoEnableLoop, 1, "loop -> real",
     "makes the video start again at its end or not (answers 0)"},
    {"video_seek_to", F_VideoSeekTo, 1, "milliseconds -> real", "moves the video to a time (answers 0)"},
    {"video_get_duration", F_VideoGetDuration, 0, "-> real", "the video's length in milliseconds"},
    {"video_get_position", F_VideoGetPosition, 0, "-> real", "how far the video has played, in milliseconds"},
    {"video_get_status", F_VideoGetStatus, 0, "-> real",
     "whether the video is closed, preparing, playing, paused or has an error"},
    {"video_get_format", F_VideoGetFormat, 0, "-> real",
     "the video's frame format: video_format_rgba, the only one here"},
    {"video_is_looping", F_VideoIsLooping, 0, "-> real", "1 when the video starts again at its end, else 0"},
    {"video_get_volume", F_VideoGetVolume, 0, "-> real", "the video's volume"},
};

}  // namespace

std::span<const BuiltinRow> Video_Rows() { return VIDEO_ROWS; }
