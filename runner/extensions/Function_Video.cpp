// The video built-ins. This runner has no video player yet: every call answers what the player's
// own built-ins answer when no video has been opened (status 0, duration and position 0, volume 1,
// video_draw's array of -1s), and video_open says on the debug console that nothing was opened.
#include "runner/extensions/Function_Platform_Internal.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/values/Array.h"

namespace {

using namespace qn::builtin;

QN_BUILTIN_HANDLER(F_VideoOpen) {
    DebugConsole->Output("video_open: no video player in this runner; nothing was opened\n");
    SetReal(result, 0);
}
QN_BUILTIN_HANDLER(F_VideoAnswerZero) { SetReal(result, 0); }
QN_BUILTIN_HANDLER(F_VideoAnswerOne) { SetReal(result, 1); }
// Status -1 (no video open), no surface.
QN_BUILTIN_HANDLER(F_VideoDraw) {
    const double values[3] = {-1, -1, -1};
    ReleaseResult(result);
    RValue_CreateRealArray(result, 3, values);
}

constexpr BuiltinRow VIDEO_ROWS[] = {
    {"video_open", F_VideoOpen, 1},
    {"video_close", F_VideoAnswerZero, 0},
    {"video_draw", F_VideoDraw, 0},
    {"video_set_volume", F_VideoAnswerZero, 1},
    {"video_pause", F_VideoAnswerZero, 0},
    {"video_resume", F_VideoAnswerZero, 0},
    {"video_enable_loop", F_VideoAnswerZero, 1},
    {"video_seek_to", F_VideoAnswerZero, 1},
    {"video_get_duration", F_VideoAnswerZero, 0},
    {"video_get_position", F_VideoAnswerZero, 0},
    {"video_get_status", F_VideoAnswerZero, 0},
    {"video_get_format", F_VideoAnswerZero, 0},
    {"video_is_looping", F_VideoAnswerZero, 0},
    {"video_get_volume", F_VideoAnswerOne, 0},
};

}  // namespace

std::span<const BuiltinRow> Video_Rows() { return VIDEO_ROWS; }
