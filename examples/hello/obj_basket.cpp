// The playing pieces: the basket the arrow keys move along the bottom, and the coins that fall
// towards it. A coin that touches the basket scores a point and chimes; one that falls past the
// bottom of the room is gone.
#include <algorithm>

#include "runner/runtime/kit/Script_Kit.h"

namespace {

constexpr double BASKET_SPEED = 6;  // pixels per step
constexpr double BASKET_HALF_WIDTH = 32, BASKET_HALF_HEIGHT = 8;
constexpr double COIN_SPEED = 4;
constexpr double COIN_RADIUS = 8;
constexpr double ROOM_WIDTH = 640, ROOM_HEIGHT = 480;
constexpr double SND_COIN = 0;  // the manifest's first sound
constexpr double OTHER = -2;    // the other instance, as the keyword other

QN_BUILTIN(keyboard_check);
QN_BUILTIN(draw_rectangle);
QN_BUILTIN(draw_set_colour);
QN_BUILTIN(audio_play_sound);
QN_BUILTIN_VARIABLE(x);
QN_BUILTIN_VARIABLE(y);
QN_BUILTIN_VARIABLE(vspeed);
QN_BUILTIN_VARIABLE(score);

bool Held(ZKObjectBase* self, double key) {
    qn::Value held;
    return qn::Truth(qn::Call(builtin_keyboard_check, self, self, held, key));
}

// draw_set_colour(colour); draw_rectangle(x - w, y - h, x + w, y + h, false)
void DrawBox(ZKObjectBase* self, ZKObjectBase* other, double colour, double halfWidth, double halfHeight) {
    qn::Value ignored;
    qn::Call(builtin_draw_set_colour, self, other, ignored, colour);
    qn::Value x = qn::BuiltIn(self, bvar_x), y = qn::BuiltIn(self, bvar_y);
    qn::Call(builtin_draw_rectangle, self, other, ignored, qn::Sub(x, halfWidth), qn::Sub(y, halfHeight),
             qn::Add(x, halfWidth), qn::Add(y, halfHeight), 0.0);
}

}  // namespace

// x = clamp(x + (keyboard_check(vk_right) - keyboard_check(vk_left)) * 6, 32, room_width - 32);
QN_EVENT_FUNCTION(obj_basket_Step_0) {
    qn::Frame frame(__func__, self);
    const double move = (Held(self, qn::vk_right) ? 1.0 : 0.0) - (Held(self, qn::vk_left) ? 1.0 : 0.0);
    if (move == 0) return;
    const double x = qn::BuiltIn(self, bvar_x).Get().val + move * BASKET_SPEED;
    qn::SetBuiltIn(self, bvar_x, std::clamp(x, BASKET_HALF_WIDTH, ROOM_WIDTH - BASKET_HALF_WIDTH));
}

QN_EVENT_FUNCTION(obj_basket_Draw_0) {
    qn::Frame frame(__func__, self);
    DrawBox(self, other, qn::c_orange, BASKET_HALF_WIDTH, BASKET_HALF_HEIGHT);
}

// Collision with obj_coin: score += 1; audio_play_sound(snd_coin, 1, false); instance_destroy(other);
QN_EVENT_FUNCTION(obj_basket_Collision_obj_coin) {
    qn::Frame frame(__func__, self);
    qn::SetBuiltIn(self, bvar_score, qn::Add(qn::BuiltIn(self, bvar_score), 1.0));
    frame.Line(2);
    qn::Value ignored;
    qn::Call(builtin_audio_play_sound, self, other, ignored, SND_COIN, 1.0, false);
    frame.Line(3);
    qn::InstanceDestroy(self, other, OTHER);
}

// vspeed = 4;
QN_EVENT_FUNCTION(obj_coin_Create_0) {
    qn::Frame frame(__func__, self);
    qn::SetBuiltIn(self, bvar_vspeed, COIN_SPEED);
}

// if (y > room_height + 8) instance_destroy();
QN_EVENT_FUNCTION(obj_coin_Step_0) {
    qn::Frame frame(__func__, self);
    if (qn::Greater(qn::BuiltIn(self, bvar_y), ROOM_HEIGHT + COIN_RADIUS)) qn::InstanceDestroy(self, other);
}

QN_EVENT_FUNCTION(obj_coin_Draw_0) {
    qn::Frame frame(__func__, self);
    DrawBox(self, other, qn::c_yellow, COIN_RADIUS, COIN_RADIUS);
}
