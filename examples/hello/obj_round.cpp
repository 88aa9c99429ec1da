// The round and its result. obj_round drops a coin every 45 steps, at places taken in turn from a
// fixed list (the first straight above the basket's start), and shows the score and the time left;
// after three seconds it goes to the result room. obj_result shows the score for a second, writes
// it to the log and ends the game.
#include <cmath>
#include <iterator>
#include <string>

#include "runner/runtime/kit/Script_Kit_Builtins.h"

namespace {

constexpr double ROUND_STEPS = 180;   // three seconds at the room's 60 steps a second
constexpr double RESULT_STEPS = 60;
constexpr double STEPS_PER_COIN = 45;
constexpr double COIN_PLACES[] = {320, 160, 480, 240, 400, 80, 560};
constexpr double COIN_START_Y = -8;
constexpr double OBJ_COIN = 1, RM_RESULT = 1;  // by their order in the manifest

QN_VARIABLE(timer);
QN_VARIABLE(spawned);

// label + string(score)
std::string ScoreText(ZKObjectBase* self, ZKObjectBase* other, const char* label) {
    return label + qn::fn::string(self, other, qn::get::score(self)).Text();
}

// draw_set_colour(colour); draw_set_halign(halign); draw_text(x, y, text)
void DrawText(ZKObjectBase* self, ZKObjectBase* other, double colour, double halign, double x, double y,
              const std::string& text) {
    qn::fn::draw_set_colour(self, other, colour);
    qn::fn::draw_set_halign(self, other, halign);
    qn::fn::draw_text(self, other, x, y, text);
}

}  // namespace

// score = 0; timer = 180; spawned = 0;
QN_EVENT_FUNCTION(obj_round_Create_0) {
    qn::Frame frame(__func__, self);
    qn::set::score(self, 0);
    qn::SetMember(self, var_timer, ROUND_STEPS);
    qn::SetMember(self, var_spawned, 0);
}

// if (timer mod 45 == 0) instance_create_depth(places[spawned++ mod 7], -8, 0, obj_coin);
// if (--timer <= 0) room_goto(rm_result);
QN_EVENT_FUNCTION(obj_round_Step_0) {
    qn::Frame frame(__func__, self);
    const double timer = qn::Member(self, var_timer).Real();
    if (qn::RealMod(timer, STEPS_PER_COIN) == 0) {
        const double spawned = qn::Member(self, var_spawned).Real();
        const double place = COIN_PLACES[int(spawned) % std::size(COIN_PLACES)];
        qn::fn::instance_create_depth(self, other, place, COIN_START_Y, 0, OBJ_COIN);
        qn::SetMember(self, var_spawned, spawned + 1);
    }
    frame.Line(2);
    qn::SetMember(self, var_timer, timer - 1);
    if (timer - 1 <= 0) qn::fn::room_goto(self, other, RM_RESULT);
}

// Draw GUI: the score at the top left, the seconds left at the top right.
QN_EVENT_FUNCTION(obj_round_Draw_64) {
    qn::Frame frame(__func__, self);
    DrawText(self, other, qn::c_white, qn::fa_left, 8, 8, ScoreText(self, other, "Score: "));
    frame.Line(2);
    const double seconds = std::ceil(qn::Member(self, var_timer).Real() / 60);
    DrawText(self, other, qn::c_white, qn::fa_left, 560, 8, "Time: " + qn::Value(seconds).Text());
}

// timer = 60; show_debug_message("hello: score " + string(score));
QN_EVENT_FUNCTION(obj_result_Create_0) {
    qn::Frame frame(__func__, self);
    qn::SetMember(self, var_timer, RESULT_STEPS);
    frame.Line(2);
    qn::fn::show_debug_message(self, other, ScoreText(self, other, "hello: score "));
}

// if (--timer <= 0) game_end();
QN_EVENT_FUNCTION(obj_result_Step_0) {
    qn::Frame frame(__func__, self);
    const double timer = qn::Member(self, var_timer).Real() - 1;
    qn::SetMember(self, var_timer, timer);
    if (timer <= 0) qn::fn::game_end(self, other);
}

QN_EVENT_FUNCTION(obj_result_Draw_64) {
    qn::Frame frame(__func__, self);
    DrawText(self, other, qn::c_yellow, qn::fa_center, 320, 232, ScoreText(self, other, "Coins caught: "));
}
