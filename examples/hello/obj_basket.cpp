// The playing pieces: the basket the arrow keys move along the bottom, and the coins that fall
// towards it. A coin that touches the basket scores a point and chimes; one that falls past the
// bottom of the room is gone.
#include <algorithm>

#include "runner/runtime/kit/Script_Kit_Builtins.h"

namespace {

constexpr double BASKET_SPEED = 6;  // pixels per step
constexpr double BASKET_HALF_WIDTH = 32, BASKET_HALF_HEIGHT = 8;
constexpr double COIN_SPEED = 4;
constexpr double COIN_RADIUS = 8;
constexpr double ROOM_WIDTH = 640, ROOM_HEIGHT = 480;
constexpr double SND_COIN = 0;  // the manifest's first sound

// draw_set_colour(colour); draw_rectangle(x - w, y - h, x + w, y + h, false)
void DrawBox(ZKObjectBase* self, ZKObjectBase* other, double colour, double halfWidth, double halfHeight) {
    qn::fn::draw_set_colour(self, other, colour);
    const double x = qn::get::x(self).Real(), y = qn::get::y(self).Real();
    qn::fn::draw_rectangle(self, other, x - halfWidth, y - halfHeight, x + halfWidth, y + halfHeight, false);
}

}  // namespace

// x = clamp(x + (keyboard_check(vk_right) - keyboard_check(vk_left)) * 6, 32, room_width - 32);
QN_EVENT_FUNCTION(obj_basket_Step_0) {
    qn::Frame frame(__func__, self);
    const double move = qn::fn::keyboard_check(self, other, qn::vk_right).Real() -
                        qn::fn::keyboard_check(self, other, qn::vk_left).Real();
    if (move == 0) return;
    const double x = qn::get::x(self).Real() + move * BASKET_SPEED;
    qn::set::x(self, std::clamp(x, BASKET_HALF_WIDTH, ROOM_WIDTH - BASKET_HALF_WIDTH));
}

QN_EVENT_FUNCTION(obj_basket_Draw_0) {
    qn::Frame frame(__func__, self);
    DrawBox(self, other, qn::c_orange, BASKET_HALF_WIDTH, BASKET_HALF_HEIGHT);
}

// Collision with obj_coin: score += 1; audio_play_sound(snd_coin, 1, false); instance_destroy(other);
QN_EVENT_FUNCTION(obj_basket_Collision_obj_coin) {
    qn::Frame frame(__func__, self);
    qn::set::score(self, qn::get::score(self).Real() + 1);
    frame.Line(2);
    qn::fn::audio_play_sound(self, other, SND_COIN, 1, false);
    frame.Line(3);
    qn::fn::instance_destroy(self, other, qn::other);
}

// vspeed = 4;
QN_EVENT_FUNCTION(obj_coin_Create_0) {
    qn::Frame frame(__func__, self);
    qn::set::vspeed(self, COIN_SPEED);
}

// if (y > room_height + 8) instance_destroy();
QN_EVENT_FUNCTION(obj_coin_Step_0) {
    qn::Frame frame(__func__, self);
    if (qn::get::y(self).Real() > ROOM_HEIGHT + COIN_RADIUS) qn::fn::instance_destroy(self, other);
}

QN_EVENT_FUNCTION(obj_coin_Draw_0) {
    qn::Frame frame(__func__, self);
    DrawBox(self, other, qn::c_yellow, COIN_RADIUS, COIN_RADIUS);
}
