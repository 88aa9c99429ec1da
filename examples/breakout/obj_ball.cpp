// The ball: it rests on the paddle until launched, then keeps one speed while the physics world
// bounces it. A brick it hits is gone and scores; where it meets the paddle sets where it goes.
#include <algorithm>
#include <cmath>

#include "assets/Breakout_Assets.h"
#include "runner/runtime/kit/Script_Kit_Builtins.h"

namespace {

constexpr double SPEED = 360;  // pixels a second
constexpr double PADDLE_HALF_WIDTH = 40;

QN_VARIABLE(launched);
QN_VARIABLE(points);
QN_VARIABLE(x);

void Velocity(ZKObjectBase* self, double vx, double vy) {
    qn::set::phy_linear_velocity_x(self, vx);
    qn::set::phy_linear_velocity_y(self, vy);
}

// The paddle's x, read from the paddle itself.
double PaddleX(ZKObjectBase* self, ZKObjectBase* other) {
    return qn::Member(qn::fn::instance_find(self, other, asset::obj_paddle, 0), var_x).Real();
}

}  // namespace

QN_EVENT_FUNCTION(obj_ball_Create_0) {
    qn::Frame frame(__func__, self);
    qn::SetMember(self, var_launched, false);
}

QN_EVENT_FUNCTION(obj_ball_Step_0) {
    qn::Frame frame(__func__, self);
    if (!qn::Member(self, var_launched).Bool()) {
        qn::set::phy_position_x(self, PaddleX(self, other));
        qn::set::phy_position_y(self, 436);
        Velocity(self, 0, 0);
        if (qn::fn::keyboard_check_pressed(self, other, qn::vk_space).Bool() ||
            qn::fn::gamepad_button_check_pressed(self, other, 0, qn::gp_face1).Bool()) {
            qn::SetMember(self, var_launched, true);
            Velocity(self, SPEED * 0.6, -SPEED * 0.8);
        }
        return;
    }
    // Never too flat, always as fast.
    double vx = qn::get::phy_linear_velocity_x(self).Real(), vy = qn::get::phy_linear_velocity_y(self).Real();
    if (std::abs(vy) < SPEED * 0.3) vy = vy < 0 ? -SPEED * 0.3 : SPEED * 0.3;
    const double length = std::hypot(vx, vy);
    Velocity(self, vx / length * SPEED, vy / length * SPEED);
    if (qn::get::y(self).Real() < 500) return;
    // Lost: the next ball, or no more lives (obj_game's event, run as lives falls to 0).
    const qn::Value lives = qn::Sub(qn::get::lives(self), 1);
    qn::fn::show_debug_message(self, other, "breakout: ball lost, lives " + lives.Text());
    qn::fn::audio_play_sound(self, other, asset::snd_lost, 1, false);
    qn::fn::instance_destroy(self, other);
    qn::set::lives(self, lives);
    if (lives.Real() > 0) qn::fn::instance_create_depth(self, other, 320, 436, 0, asset::obj_ball);
}

QN_EVENT_FUNCTION(obj_ball_Draw_0) {
    qn::Frame frame(__func__, self);
    qn::fn::draw_set_colour(self, other, qn::c_white);
    qn::fn::draw_circle(self, other, qn::get::x(self), qn::get::y(self), 6, false);
}

// score += other.points; instance_destroy(other);
QN_EVENT_FUNCTION(obj_ball_Collision_obj_brick) {
    qn::Frame frame(__func__, self);
    qn::set::score(self, qn::get::score(self).Real() + qn::Member(other, var_points).Real());
    qn::fn::instance_destroy(self, other, qn::other);
    qn::fn::audio_play_sound(self, other, asset::snd_brick, 1, false);
}

// Off the paddle's middle straight up, off its ends at a slant.
QN_EVENT_FUNCTION(obj_ball_Collision_obj_paddle) {
    qn::Frame frame(__func__, self);
    const double offset = std::clamp((qn::get::x(self).Real() - qn::get::x(other).Real()) / PADDLE_HALF_WIDTH, -1.0, 1.0);
    Velocity(self, SPEED * 0.8 * offset, -SPEED * std::sqrt(1 - 0.64 * offset * offset));
    qn::fn::audio_play_sound(self, other, asset::snd_paddle, 1, false);
}

QN_EVENT_FUNCTION(obj_ball_Collision_obj_wall) {
    qn::Frame frame(__func__, self);
    qn::fn::audio_play_sound(self, other, asset::snd_wall, 1, false);
}
