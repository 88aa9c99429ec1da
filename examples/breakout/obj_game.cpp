// The game: its set-up, the bricks, the lives and the score on screen, the best score kept in the
// highscore table (saved between runs) and the restart once the last ball is lost.
#include <string>

#include "assets/Breakout_Assets.h"
#include "runner/runtime/kit/Script_Kit_Builtins.h"

namespace {

QN_VARIABLE(points);
QN_VARIABLE(colour);

// Ten bricks to a row, five rows; the top row scores most.
void MakeBricks(ZKObjectBase* self, ZKObjectBase* other) {
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 10; ++column) {
            const qn::Value brick = qn::fn::instance_create_depth(self, other, 50 + column * 60, 60 + row * 22, 0,
                                                                  asset::obj_brick);
            qn::SetMember(brick, var_points, (5 - row) * 10);
            qn::SetMember(brick, var_colour, qn::fn::make_colour_hsv(self, other, row * 40, 160, 240));
        }
}

std::string Best(ZKObjectBase* self, ZKObjectBase* other) {
    return qn::fn::highscore_value(self, other, 1).Text();
}

}  // namespace

// A script file's top-level code: it runs before the first room and returns its result.
QN_GLOBAL_SCRIPT_FUNCTION(scr_setup) {
    qn::Frame frame(__func__, self);
    qn::fn::gamepad_set_axis_deadzone(self, other, 0, 0.2);
    return result;
}

QN_EVENT_FUNCTION(obj_game_Create_0) {
    qn::Frame frame(__func__, self);
    qn::set::score(self, 0);
    qn::set::lives(self, 3);
    MakeBricks(self, other);
    qn::fn::instance_create_depth(self, other, 320, 436, 0, asset::obj_ball);
    qn::fn::show_debug_message(self, other, "breakout: new game, best " + Best(self, other));
}

// A cleared wall is built again; after the last ball, space or A plays again.
QN_EVENT_FUNCTION(obj_game_Step_0) {
    qn::Frame frame(__func__, self);
    if (qn::fn::instance_number(self, other, asset::obj_brick).Real() == 0) MakeBricks(self, other);
    if (qn::get::lives(self).Real() <= 0 && (qn::fn::keyboard_check_pressed(self, other, qn::vk_space).Bool() ||
                                             qn::fn::gamepad_button_check_pressed(self, other, 0, qn::gp_face1).Bool()))
        qn::fn::room_restart(self, other);
}

// No more lives: the score goes into the highscore table.
QN_EVENT_FUNCTION(obj_game_Other_6) {
    qn::Frame frame(__func__, self);
    qn::fn::highscore_add(self, other, "player", qn::get::score(self));
    qn::fn::show_debug_message(self, other, "breakout: game over, score " + qn::get::score(self).Text() +
                                                ", best " + Best(self, other));
}

QN_EVENT_FUNCTION(obj_game_Draw_64) {
    qn::Frame frame(__func__, self);
    qn::fn::draw_set_font(self, other, asset::fnt_score);
    qn::fn::draw_set_colour(self, other, qn::c_white);
    qn::fn::draw_set_halign(self, other, qn::fa_left);
    qn::fn::draw_text(self, other, 12, 8, "Score " + qn::get::score(self).Text() + "    Lives " +
                                              qn::get::lives(self).Text() + "    Best " + Best(self, other));
    if (qn::get::lives(self).Real() > 0) return;
    qn::fn::draw_set_halign(self, other, qn::fa_center);
    qn::fn::draw_text(self, other, 320, 300, "Game over: space or A to play again");
}
