// The demo game (content/demo.manifest): the arrow keys or pad 0's left stick drive the car about
// the town; it stops against the walls with a crash and picks up the parcels it drives over.
// Everything draws itself as a rectangle: the car filled around its position with the demo's
// greeting above, walls filled and parcels outlined over their boxes.
#include <algorithm>

#include "content/Demo_Assets.h"
#include "runner/runtime/kit/Script_Kit.h"

namespace {

constexpr double CAR_SPEED = 4;    // pixels per step
constexpr double HALF_LENGTH = 16;  // the rectangle drawn around the position
constexpr double HALF_WIDTH = 10;
constexpr double PAD = 0;
constexpr double STICK_DEADZONE = 0.2;  // a stick at rest drifts a little
constexpr double CRASH_PRIORITY = 10;
// The greeting's place: inside the town's walls (16 pixels thick, drawn white like the default
// text), on the dark ground, so it stays readable.
constexpr double GREETING_X = 24, GREETING_Y = 24;

QN_BUILTIN(keyboard_check);
QN_BUILTIN(gamepad_axis_value);
QN_BUILTIN(gamepad_set_axis_deadzone);
QN_BUILTIN(draw_rectangle);
QN_BUILTIN(place_free);
QN_BUILTIN(instance_place);
QN_BUILTIN(instance_destroy);
QN_BUILTIN(draw_text);
QN_SCRIPT(demo_hello);
QN_BUILTIN(audio_play_sound);
QN_VARIABLE(blocked);
QN_BUILTIN_VARIABLE(x);
QN_BUILTIN_VARIABLE(y);
QN_BUILTIN_VARIABLE(bbox_left);
QN_BUILTIN_VARIABLE(bbox_top);
QN_BUILTIN_VARIABLE(bbox_right);
QN_BUILTIN_VARIABLE(bbox_bottom);

double Key(ZKObjectBase* self, double key) {
    qn::Value held;
    return qn::Truth(qn::Call(builtin_keyboard_check, self, self, held, key)) ? 1.0 : 0.0;
}

double Stick(ZKObjectBase* self, double axis) {
    qn::Value value;
    qn::Call(builtin_gamepad_axis_value, self, self, value, PAD, axis);
    return RValue_Kind(value.Ptr()) == VALUE_REAL ? value.Ptr()->val : 0.0;
}

// Keys and stick add up, as far as full speed.
double Drive(double keys, double stick) { return std::clamp(keys + stick, -1.0, 1.0); }

bool Free(ZKObjectBase* self, const qn::Value& x, const qn::Value& y) {
    qn::Value free;
    return qn::Truth(qn::Call(builtin_place_free, self, self, free, x, y));
}

// draw_rectangle(bbox_left, bbox_top, bbox_right, bbox_bottom, outline)
void DrawBox(ZKObjectBase* self, ZKObjectBase* other, double outline) {
    qn::Value ignored;
    qn::Call(builtin_draw_rectangle, self, other, ignored, qn::BuiltIn(self, bvar_bbox_left),
             qn::BuiltIn(self, bvar_bbox_top), qn::BuiltIn(self, bvar_bbox_right), qn::BuiltIn(self, bvar_bbox_bottom),
             outline);
}

}  // namespace

QN_GLOBAL_SCRIPT_FUNCTION(demo) {
    qn::Frame frame(__func__, self);
    return result;
}

// The demo's greeting.
QN_VALUE_SCRIPT_FUNCTION(demo_hello) {
    qn::Frame frame(__func__, self);
    return qn::Value::String("Quennet demo: drive with the arrow keys");
}

// The car starts where the room places it; blocked = false; gamepad_set_axis_deadzone(0, 0.2)
QN_EVENT_FUNCTION(obj_car_Create_0) {
    qn::Frame frame(__func__, self);
    qn::SetMember(self, var_blocked, 0.0);
    qn::Value ignored;
    qn::Call(builtin_gamepad_set_axis_deadzone, self, self, ignored, PAD, STICK_DEADZONE);
}

// var dx = speed * clamp(right - left + gamepad_axis_value(0, gp_axislh), -1, 1);
// var dy = speed * clamp(down - up + gamepad_axis_value(0, gp_axislv), -1, 1);
// var hit = false;
// if (dx != 0) { if (place_free(x + dx, y)) x += dx; else hit = true; }
// if (dy != 0) { if (place_free(x, y + dy)) y += dy; else hit = true; }
// if (hit && !blocked) audio_play_sound(snd_crash, 10, false);   // pushing on is no new crash
// blocked = hit;
// var parcel = instance_place(x, y, obj_parcel);
// if (parcel != noone) instance_destroy(parcel);
QN_EVENT_FUNCTION(obj_car_Step_0) {
    qn::Frame frame(__func__, self);
    frame.Line(1);
    const double dx = CAR_SPEED * Drive(Key(self, qn::vk_right) - Key(self, qn::vk_left), Stick(self, qn::gp_axislh));
    const double dy = CAR_SPEED * Drive(Key(self, qn::vk_down) - Key(self, qn::vk_up), Stick(self, qn::gp_axislv));
    frame.Line(2);
    bool hit = false;
    if (dx != 0) {
        qn::Value to = qn::Add(qn::BuiltIn(self, bvar_x), dx);
        if (Free(self, to, qn::BuiltIn(self, bvar_y))) qn::SetBuiltIn(self, bvar_x, to);
        else hit = true;
    }
    frame.Line(3);
    if (dy != 0) {
        qn::Value to = qn::Add(qn::BuiltIn(self, bvar_y), dy);
        if (Free(self, qn::BuiltIn(self, bvar_x), to)) qn::SetBuiltIn(self, bvar_y, to);
        else hit = true;
    }
    frame.Line(4);
    qn::Value ignored;
    if (hit && !qn::Truth(qn::Member(self, var_blocked)))
        qn::Call(builtin_audio_play_sound, self, self, ignored, demo_asset::snd_crash, CRASH_PRIORITY, 0.0);
    qn::SetMember(self, var_blocked, hit ? 1.0 : 0.0);
    frame.Line(5);
    qn::Value parcel;
    qn::Call(builtin_instance_place, self, other, parcel, qn::BuiltIn(self, bvar_x), qn::BuiltIn(self, bvar_y),
             demo_asset::obj_parcel);
    frame.Line(6);
    if (qn::NotEqual(parcel, qn::noone)) qn::Call(builtin_instance_destroy, self, other, ignored, parcel);
}

// draw_rectangle(x - 16, y - 10, x + 16, y + 10, false); draw_text(24, 24, demo_hello())
QN_EVENT_FUNCTION(obj_car_Draw_0) {
    qn::Frame frame(__func__, self);
    qn::Value x = qn::BuiltIn(self, bvar_x), y = qn::BuiltIn(self, bvar_y), ignored;
    qn::Call(builtin_draw_rectangle, self, other, ignored, qn::Sub(x, HALF_LENGTH), qn::Sub(y, HALF_WIDTH),
             qn::Add(x, HALF_LENGTH), qn::Add(y, HALF_WIDTH), 0.0);
    frame.Line(2);
    qn::Value greeting;
    qn::CallScript(script_demo_hello, self, other, greeting);
    qn::Call(builtin_draw_text, self, other, ignored, GREETING_X, GREETING_Y, greeting);
}

// Walls (and the long walls that descend from obj_wall): a filled box.
QN_EVENT_FUNCTION(obj_wall_Draw_0) {
    qn::Frame frame(__func__, self);
    DrawBox(self, other, 0.0);
}

// Parcels: an outlined box.
QN_EVENT_FUNCTION(obj_parcel_Draw_0) {
    qn::Frame frame(__func__, self);
    DrawBox(self, other, 1.0);
}
