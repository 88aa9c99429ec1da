// The gesture settings' built-ins: setters (one argument, no result) then getters (a real). Times
// are seconds to scripts and whole microseconds inside, truncated toward zero. No range is
// enforced; the recognisers compare against whatever is stored, from their next update on.
#include <cmath>

#include "runner/input/gestures/Gesture_Main.h"
#include "runner/runtime/kit/Builtin_Kit.h"

namespace {

using namespace qn::builtin;

constexpr double MICROSECONDS = 1000000.0;

int64_t ToMicroseconds(double seconds) {
    const double us = std::trunc(seconds * MICROSECONDS);
    // A time past the counter's range is held at its ends; converting it would be undefined.
    if (std::isnan(us)) return 0;
    if (us <= -9.2e18) return INT64_MIN;
    if (us >= 9.2e18) return INT64_MAX;
    return int64_t(us);
}

template <int64_t GestureSettings::*Field>
QN_BUILTIN_HANDLER(F_GestureSetTime) {
    Gesture_Settings().*Field = ToMicroseconds(ReadReal(args, 0));
}
template <float GestureSettings::*Field>
QN_BUILTIN_HANDLER(F_GestureSetFloat) {
    Gesture_Settings().*Field = ReadFloat(args, 0);
}
QN_BUILTIN_HANDLER(F_GestureTapCount) { Gesture_Settings().tapCounting = ReadBool(args, 0); }

template <int64_t GestureSettings::*Field>
QN_BUILTIN_HANDLER(F_GestureGetTime) {
    SetReal(result, double(Gesture_Settings().*Field) / MICROSECONDS);
}
template <float GestureSettings::*Field>
QN_BUILTIN_HANDLER(F_GestureGetFloat) {
    SetReal(result, double(Gesture_Settings().*Field));
}
QN_BUILTIN_HANDLER(F_GestureGetTapCount) { SetTruth(result, Gesture_Settings().tapCounting); }

using S = GestureSettings;

constexpr BuiltinRow GESTURE_ROWS[] = {
    Guarded<1, F_GestureSetTime<&S::dragTime>>("gesture_drag_time"),
    Guarded<1, F_GestureSetFloat<&S::dragDistance>>("gesture_drag_distance"),
    Guarded<1, F_GestureSetFloat<&S::flickSpeed>>("gesture_flick_speed"),
    Guarded<1, F_GestureSetTime<&S::doubleTapTime>>("gesture_double_tap_time"),
    Guarded<1, F_GestureSetFloat<&S::doubleTapDistance>>("gesture_double_tap_distance"),
    Guarded<1, F_GestureSetFloat<&S::pinchDistance>>("gesture_pinch_distance"),
    Guarded<1, F_GestureSetFloat<&S::pinchAngleTowards>>("gesture_pinch_angle_towards"),
    Guarded<1, F_GestureSetFloat<&S::pinchAngleAway>>("gesture_pinch_angle_away"),
    Guarded<1, F_GestureSetTime<&S::rotateTime>>("gesture_rotate_time"),
    Guarded<1, F_GestureSetFloat<&S::rotateAngle>>("gesture_rotate_angle"),
    Guarded<1, F_GestureTapCount>("gesture_tap_count"),
    Guarded<0, F_GestureGetTime<&S::dragTime>>("gesture_get_drag_time"),
    Guarded<0, F_GestureGetFloat<&S::dragDistance>>("gesture_get_drag_distance"),
    Guarded<0, F_GestureGetFloat<&S::flickSpeed>>("gesture_get_flick_speed"),
    Guarded<0, F_GestureGetTime<&S::doubleTapTime>>("gesture_get_double_tap_time"),
    Guarded<0, F_GestureGetFloat<&S::doubleTapDistance>>("gesture_get_double_tap_distance"),
    Guarded<0, F_GestureGetFloat<&S::pinchDistance>>("gesture_get_pinch_distance"),
    Guarded<0, F_GestureGetFloat<&S::pinchAngleTowards>>("gesture_get_pinch_angle_towards"),
    Guarded<0, F_GestureGetFloat<&S::pinchAngleAway>>("gesture_get_pinch_angle_away"),
    Guarded<0, F_GestureGetTime<&S::rotateTime>>("gesture_get_rotate_time"),
    Guarded<0, F_GestureGetFloat<&S::rotateAngle>>("gesture_get_rotate_angle"),
    Guarded<0, F_GestureGetTapCount>("gesture_get_tap_count"),
};

}  // namespace

void Gesture_RegisterBuiltins() { RegisterBuiltins(GESTURE_ROWS); }
