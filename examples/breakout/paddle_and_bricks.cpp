// The paddle, which the arrow keys or a pad's left stick move along the bottom, and the bricks.
#include <algorithm>

#include "runner/runtime/kit/Script_Kit_Builtins.h"

namespace {

// Turns keyboard and stick input into a horizontal velocity on each step and leaves the actual
// movement to the physics world. Paddle and bricks share one drawing helper, which fills a
// rectangle centred on the instance's position.
constexpr double PADDLE_SPEED = 420;  // pixels a second
constexpr double PADDLE_HALF_WIDTH = 40, PADDLE_HALF_HEIGHT = 6;

QN_VARIABLE(colour);

void DrawBox(ZKObjectBase* self, ZKObjectBase* other, double colour, double halfWidth, double halfHeight) {
    qn::fn::draw_set_colour(self, other, colour);
    const double x = qn::get::x(self).Real(), y = qn::get::y(self).Real();
    qn::fn::draw_rectangle(self, other, x - halfWidth, y - halfHeight, x + halfWidth, y + halfHeight, false);
}

}  // namespace

// The paddle stops at the walls.
QN_EVENT_FUNCTION(obj_paddle_Step_0) {
    qn::Frame frame(__func__, self);
    double move = qn::fn::keyboard_check(self, other, qn::vk_right).Real() -
                  qn::fn::keyboard_check(self, other, qn::vk_left).Real() +
                  qn::fn::gamepad_axis_value(self, other, 0, qn::gp_axislh).Real();
    // Keys and stick add up: the right key with the stick fully right gives 2, cut to 1 so the
    // speed stays at 420.
    move = std::clamp(move, -1.0, 1.0);
    const double x = qn::get::x(self).Real();
    // The centre stays between about 40 and 600. Only the outward direction is cancelled, so at
    // 600 a move of -1 still gets away.
    if ((x <= PADDLE_HALF_WIDTH && move < 0) || (x >= 640 - PADDLE_HALF_WIDTH && move > 0)) move = 0;
    qn::set::phy_linear_velocity_x(self, move * PADDLE_SPEED);
}

QN_EVENT_FUNCTION(obj_paddle_Draw_0) {
    qn::Frame frame(__func__, self);
    DrawBox(self, other, qn::c_white, PADDLE_HALF_WIDTH, PADDLE_HALF_HEIGHT);
}

QN_EVENT_FUNCTION(obj_brick_Draw_0) {
    qn::Frame frame(__func__, self);
    DrawBox(self, other, qn::Member(self, var_colour).Real(), 28, 9);
}
