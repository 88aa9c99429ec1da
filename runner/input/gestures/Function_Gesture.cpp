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
    // The limits sit a little inside the int64_t range of about 9.223e18, because INT64_MAX itself
    // has no exact double and rounds up to a value that no longer fits. Infinities end here too.
    if (us <= -9.2e18) return INT64_MIN;
    if (us >= 9.2e18) return INT64_MAX;
    // The value is whole and in range by now, so the cast loses nothing.
    return int64_t(us);
}

// The field is a template argument, so each setting gets a handler of its own that needs no lookup
// at run time. The member type is part of the parameter: naming a float field here does not
// compile, which keeps distances and angles out of the microsecond conversion.
template <int64_t GestureSettings::*Field>
QN_BUILTIN_HANDLER(F_GestureSetTime) {
    // Writes straight into the settings the recognisers read. A script passing 0.16 stores 160000,
    // the same as the default drag time.
    Gesture_Settings().*Field = ToMicroseconds(ReadReal(args, 0));
}
// For distances, speeds and angles, which are stored in the script's own unit, so there is no
// scaling here or in the matching getter.
template <float GestureSettings::*Field>
QN_BUILTIN_HANDLER(F_GestureSetFloat) {
    Gesture_Settings().*Field = ReadFloat(args, 0);
}
QN_BUILTIN_HANDLER(F_GestureTapCount) { Gesture_Settings().tapCounting = ReadBool(args, 0); }

template <int64_t GestureSettings::*Field>
QN_BUILTIN_HANDLER(F_GestureGetTime) {
    SetReal(result, double(Gesture_Settings().*Field) / MICROSECONDS);
}
// Widening to double does not restore digits the float lost, so a distance set to 0.1 reads back
// as roughly 0.1000000015.
template <float GestureSettings::*Field>
QN_BUILTIN_HANDLER(F_GestureGetFloat) {
    SetReal(result, double(Gesture_Settings().*Field));
}
QN_BUILTIN_HANDLER(F_GestureGetTapCount) { SetTruth(result, Gesture_Settings().tapCounting); }

using S = GestureSettings;

// The number given to Guarded is the argument count: 1 for the setters, 0 for the getters. Each
// setter has a getter on the same field, and both must use the same template family, Time or
// Float, or the units would not match. The compiler catches a wrong family but not a wrong field
// of the same type, such as rotateTime in place of dragTime. pinchOpposedAngle has no row, so
// scripts cannot reach it.
constexpr BuiltinRow GESTURE_ROWS[] = {
    Guarded<1, F_GestureSetTime<&S::dragTime>>("gesture_drag_time", "seconds -> none",
        "sets how long a touch must be held before it drags"),
    Guarded<1, F_GestureSetFloat<&S::dragDistance>>("gesture_drag_distance", "inches -> none",
        "sets how far a touch must move before it drags"),
    Guarded<1, F_GestureSetFloat<&S::flickSpeed>>("gesture_flick_speed", "inches_per_second -> none",
        "sets how fast a released drag must be to count as a flick"),
    Guarded<1, F_GestureSetTime<&S::doubleTapTime>>("gesture_double_tap_time", "seconds -> none",
        "sets the longest time between the taps of a double tap"),
    Guarded<1, F_GestureSetFloat<&S::doubleTapDistance>>("gesture_double_tap_distance", "inches -> none",
        "sets the furthest the taps of a double tap may lie apart"),
    Guarded<1, F_GestureSetFloat<&S::pinchDistance>>("gesture_pinch_distance", "inches -> none",
        "sets how far two touches must move together or apart to pinch"),
    Guarded<1, F_GestureSetFloat<&S::pinchAngleTowards>>("gesture_pinch_angle_towards", "degrees -> none",
        "sets the largest angle two touches may move towards each other at to pinch"),
    Guarded<1, F_GestureSetFloat<&S::pinchAngleAway>>("gesture_pinch_angle_away", "degrees -> none",
        "sets the largest angle two touches may move away from each other at to pinch"),
    Guarded<1, F_GestureSetTime<&S::rotateTime>>("gesture_rotate_time", "seconds -> none",
        "sets how long two touches must turn before they rotate"),
    Guarded<1, F_GestureSetFloat<&S::rotateAngle>>("gesture_rotate_angle", "degrees -> none",
        "sets how far two touches must turn before they rotate"),
    Guarded<1, F_GestureTapCount>("gesture_tap_count", "enable -> none",
        "makes taps count themselves (double taps) or not"),
    Guarded<0, F_GestureGetTime<&S::dragTime>>("gesture_get_drag_time", "-> real",
        "how long a touch must be held before it drags, in seconds"),
    Guarded<0, F_GestureGetFloat<&S::dragDistance>>("gesture_get_drag_distance", "-> real",
        "how far a touch must move before it drags, in inches"),
    Guarded<0, F_GestureGetFloat<&S::flickSpeed>>("gesture_get_flick_speed", "-> real",
        "how fast a released drag must be to count as a flick, in inches a second"),
    Guarded<0, F_GestureGetTime<&S::doubleTapTime>>("gesture_get_double_tap_time", "-> real",
        "the longest time between the taps of a double tap, in seconds"),
    Guarded<0, F_GestureGetFloat<&S::doubleTapDistance>>("gesture_get_double_tap_distance", "-> real",
        "the furthest the taps of a double tap may lie apart, in inches"),
    Guarded<0, F_GestureGetFloat<&S::pinchDistance>>("gesture_get_pinch_distance", "-> real",
        "how far two touches must move to pinch, in inches"),
    Guarded<0, F_GestureGetFloat<&S::pinchAngleTowards>>("gesture_get_pinch_angle_towards", "-> real",
        "the largest angle of touches moving together that still pinches"),
    Guarded<0, F_GestureGetFloat<&S::pinchAngleAway>>("gesture_get_pinch_angle_away", "-> real",
        "the largest angle of touches moving apart that still pinches"),
    Guarded<0, F_GestureGetTime<&S::rotateTime>>("gesture_get_rotate_time", "-> real",
        "how long two touches must turn before they rotate, in seconds"),
    Guarded<0, F_GestureGetFloat<&S::rotateAngle>>("gesture_get_rotate_angle", "-> real",
        "how far two touches must turn before they rotate, in degrees"),
    Guarded<0, F_GestureGetTapCount>("gesture_get_tap_count", "-> real", "1 when taps count themselves, else 0"),
};

}  // namespace

// The only name here with external linkage; the handlers and the table are reached through the
// rows it registers.
void Gesture_RegisterBuiltins() { RegisterBuiltins(GESTURE_ROWS); }
