// objRun's Draw GUI event: what the player reads during a run, on the 960 x 540 GUI layer. The
// money and the day's number always; the start prompt while the day waits; the day's timer as a
// bar and as minutes and seconds once the day has started (frozen when it ends); the car's boost
// gauge while the day is driven; the day's earnings when it is complete; the total when the
// player is fired. It only reads the run and the player's car.
//
// A colour "merged by |cos(t / 500)|" pulses between the two about every 1.6 seconds: the bar and
// the timer flash that way once less than a fifth of the day is left.
#include <string>

#include "content/Game_Assets.h"
#include "game/delivery/Run_Support.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_run_gui {

using namespace run_support;

QN_BUILTIN(event_inherited);
QN_BUILTIN(display_get_gui_width);
QN_BUILTIN(display_get_gui_height);
QN_BUILTIN(round);
QN_BUILTIN(string);
QN_BUILTIN(string_format);
QN_BUILTIN(string_replace_all);
QN_BUILTIN(floor);
QN_BUILTIN(max);
QN_BUILTIN(abs);
QN_BUILTIN(cos);
QN_BUILTIN(merge_color);
QN_BUILTIN(irandom_range);
QN_BUILTIN(instance_exists);
QN_BUILTIN(draw_set_alpha);
QN_BUILTIN(draw_set_halign);
QN_BUILTIN(draw_set_valign);
QN_BUILTIN(draw_set_font);
QN_BUILTIN(draw_sprite);
QN_BUILTIN(draw_sprite_part_ext);
QN_BUILTIN(gpu_set_blendmode);
QN_VARIABLE(state);
QN_VARIABLE(currentLevelNumber);
QN_VARIABLE(runScore);
QN_VARIABLE(runScoreAtStartOfCurrentLevel);
QN_VARIABLE(timer);
QN_VARIABLE(deliveryTime);
QN_VARIABLE(boostNumber);
QN_VARIABLE(boostMax);
QN_VARIABLE(boosting);
QN_BUILTIN_VARIABLE(current_time);
QN_GLOBAL(DrawTextOutlined);

constexpr double PALE = 0xE0F8F0, GOLD = 0x78E8F0, GREEN = 0x63EB7F, RED = 0x3038C0, WARNING = 0x2060E8;
constexpr double OUTLINE = 0x252426;
constexpr double BAR_X = 263, BAR_Y = 525, BAR_WIDTH = 434, BAR_HEIGHT = 11;
constexpr double GAUGE_X = 7, GAUGE_Y = 342, GAUGE_WIDTH = 19, GAUGE_HEIGHT = 180;
constexpr double FLASH_BELOW = 0.2;      // of the day left
constexpr double PULSE_MS = 500;         // cos(current_time / 500)
constexpr double BLINK_MS = 800, BLINK_ON_MS = 400;
constexpr double STEPS_PER_SECOND = 60;

const qn::ConstString START_PROMPT("\n\n\n\n\n\nPress SPACE to start the day.");
const qn::ConstString DAY_COMPLETE("Day complete!");
const qn::ConstString NEXT_DAY("Press SPACE to continue to next day.");
const qn::ConstString FIRED("YOU'RE FIRED!");
const qn::ConstString FAILED("Failed to deliver all orders!");
const qn::ConstString TOTAL("Total score:");
const qn::ConstString NEW_GAME("Press SPACE to start a new game.");

void Inherited(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
}

template <typename... A>
qn::Value Built(ZKObjectBase* self, ZKObjectBase* other, const qn::BuiltinLink& builtin, const A&... a) {
    qn::Value v;
    qn::Call(builtin, self, other, v, a...);
    return v;
}

qn::Value Round(ZKObjectBase* self, ZKObjectBase* other, const qn::In& v) {
    return Built(self, other, builtin_round, v);
}

// prefix + string(value) + suffix
qn::Value Joined(ZKObjectBase* self, ZKObjectBase* other, const char* prefix, const qn::In& value,
                 const char* suffix = "") {
    return qn::Add(qn::Add(qn::Value::String(prefix), Built(self, other, builtin_string, value)),
                   qn::Value::String(suffix));
}

// One text block: alpha 1, its alignment and font, then the outlined text.
void Text(ZKObjectBase* self, ZKObjectBase* other, const qn::In& x, const qn::In& y, const qn::In& text, double halign,
          double valign, double font, const qn::In& colour) {
    qn::Value ignored;
    qn::Call(builtin_draw_set_alpha, self, other, ignored, 1.0);
    qn::Call(builtin_draw_set_halign, self, other, ignored, halign);
    qn::Call(builtin_draw_set_valign, self, other, ignored, valign);
    qn::Call(builtin_draw_set_font, self, other, ignored, font);
    qn::CallMethod(qn::Global(global_DrawTextOutlined), self, other, ignored, x, y, text, colour, OUTLINE);
}

bool BlinkOn(ZKObjectBase* self) {
    return qn::Less(qn::Mod(qn::BuiltIn(self, bvar_current_time), BLINK_MS), BLINK_ON_MS);
}

// merge_color(a, b, |cos(current_time / 500)|)
qn::Value Pulse(ZKObjectBase* self, ZKObjectBase* other, double a, double b) {
    const qn::Value wave = Built(self, other, builtin_cos, qn::Divide(qn::BuiltIn(self, bvar_current_time), PULSE_MS));
    return Built(self, other, builtin_merge_color, a, b, Built(self, other, builtin_abs, wave));
}

struct Gui {
    qn::Value w, h, centre, third;  // the GUI's size, W/2 and H/3 rounded
};

void DrawDayComplete(ZKObjectBase* self, ZKObjectBase* other, const Gui& g) {
    Text(self, other, g.centre, g.third, DAY_COMPLETE, qn::fa_center, qn::fa_top, asset::fntHeadline, GREEN);
    const qn::Value earned =
        qn::Sub(qn::Member(self, var_runScore), qn::Member(self, var_runScoreAtStartOfCurrentLevel));
    const qn::Value below = Round(self, other, qn::Add(qn::Divide(g.h, 3.0), 100.0));
    Text(self, other, g.centre, below, Joined(self, other, "You earned $", earned, " today."), qn::fa_center,
         qn::fa_top, asset::fntMenu, PALE);
    if (!BlinkOn(self)) return;
    const qn::Value lower = Round(self, other, qn::Mul(qn::Divide(g.h, 3.0), 2.0));
    Text(self, other, g.centre, lower, NEXT_DAY, qn::fa_center, qn::fa_top, asset::fntMenu, PALE);
}

void DrawFired(ZKObjectBase* self, ZKObjectBase* other, const Gui& g) {
    const auto at = [&](double below) { return Round(self, other, qn::Add(qn::Divide(g.h, 3.0), below)); };
    Text(self, other, g.centre, g.third, FIRED, qn::fa_center, qn::fa_top, asset::fntHeadline, RED);
    Text(self, other, g.centre, at(50), FAILED, qn::fa_center, qn::fa_top, asset::fntList, RED);
    Text(self, other, g.centre, at(120), TOTAL, qn::fa_center, qn::fa_top, asset::fntMenu, PALE);
    Text(self, other, g.centre, at(150), Joined(self, other, "$", qn::Member(self, var_runScore)), qn::fa_center,
         qn::fa_top, asset::fntHeadline, GOLD);
    if (BlinkOn(self)) Text(self, other, g.centre, at(240), NEW_GAME, qn::fa_center, qn::fa_top, asset::fntMenu, PALE);
}

// The bar empties as the day goes; the text counts the whole seconds left as m:ss.
void DrawTimer(ZKObjectBase* self, ZKObjectBase* other, const Gui& g) {
    const qn::Value timer = qn::Member(self, var_timer), day = qn::Member(self, var_deliveryTime);
    const qn::Value left = qn::Sub(1.0, qn::Divide(timer, day));
    const qn::Value fraction = Built(self, other, builtin_max, 0.0, left);
    qn::Value ignored;
    qn::Call(builtin_draw_sprite, self, other, ignored, asset::sprDayBarFrame, 0.0, BAR_X, BAR_Y);
    const qn::Value barTint =
        qn::Less(fraction, FLASH_BELOW) ? Pulse(self, other, qn::c_white, qn::c_dkgray) : qn::Value(qn::c_white);
    qn::Call(builtin_draw_sprite_part_ext, self, other, ignored, asset::sprDayBarFill, 0.0, 0.0, 0.0,
             qn::Mul(BAR_WIDTH, fraction), BAR_HEIGHT, BAR_X, BAR_Y, 1.0, 1.0, barTint, 1.0);
    const qn::Value seconds = Built(self, other, builtin_max, 0.0,
                                    Built(self, other, builtin_floor, qn::Divide(qn::Sub(day, timer), STEPS_PER_SECOND)));
    const qn::Value secondsPart = qn::Mod(seconds, 60.0);
    const qn::Value minutes = qn::Divide(qn::Sub(seconds, secondsPart), 60.0);
    const qn::Value padded = Built(self, other, builtin_string_format, secondsPart, 2.0, 0.0);
    const qn::Value twoDigits = Built(self, other, builtin_string_replace_all, padded, qn::Value::String(" "),
                                      qn::Value::String("0"));
    const qn::Value text = qn::Add(Joined(self, other, "", minutes, ":"), twoDigits);
    const qn::Value textColour = qn::Less(left, FLASH_BELOW) ? Pulse(self, other, PALE, WARNING) : qn::Value(PALE);
    Text(self, other, g.centre, Round(self, other, qn::Sub(g.h, 18.0)), text, qn::fa_center, qn::fa_bottom,
         asset::fntMenu, textColour);
}

// Fills from the bottom up; grey until a whole boost is ready; shaken and lit while boosting.
void DrawBoostGauge(ZKObjectBase* self, ZKObjectBase* other) {
    const qn::Value car(asset::objCarPlayer);  // its first instance
    const qn::Value fill = qn::Divide(qn::Member(car, var_boostNumber), qn::Member(car, var_boostMax));
    const bool boosting = qn::Greater(qn::Member(car, var_boosting), 0.0);
    qn::Value gx(GAUGE_X), gy(GAUGE_Y);
    if (boosting) {
        gx = qn::Add(gx, Built(self, other, builtin_irandom_range, -3.0, 3.0));
        gy = qn::Add(gy, Built(self, other, builtin_irandom_range, -1.0, 1.0));
    }
    qn::Value ignored;
    qn::Call(builtin_draw_sprite, self, other, ignored, asset::sprBoostFrame, 0.0, gx, gy);
    const qn::Value top = qn::Mul(GAUGE_HEIGHT, qn::Sub(1.0, fill));
    const double tint = qn::GreaterEqual(qn::Member(car, var_boostNumber), 1.0) ? qn::c_white : qn::c_gray;
    const auto part = [&](double colour) {
        qn::Call(builtin_draw_sprite_part_ext, self, other, ignored, asset::sprBoostFill, 0.0, 0.0, top, GAUGE_WIDTH,
                 GAUGE_HEIGHT, gx, qn::Add(gy, top), 1.0, 1.0, colour, 1.0);
    };
    part(tint);
    if (!boosting) return;
    qn::Call(builtin_gpu_set_blendmode, self, other, ignored, qn::bm_add);
    part(qn::c_white);
    qn::Call(builtin_gpu_set_blendmode, self, other, ignored, qn::bm_normal);
}

QN_EVENT_FUNCTION(objRun_Draw_64) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    Gui g;
    g.w = Built(self, other, builtin_display_get_gui_width);
    g.h = Built(self, other, builtin_display_get_gui_height);
    g.centre = Round(self, other, qn::Divide(g.w, 2.0));
    g.third = Round(self, other, qn::Divide(g.h, 3.0));
    const int32_t state = qn::Index(qn::Member(self, var_state));
    const qn::Value day = qn::Member(self, var_currentLevelNumber);
    frame.Line(5);
    if (state == RUN_WAITING_TO_START) {
        const qn::Value prompt = qn::Add(Joined(self, other, "DAY ", day), START_PROMPT);
        Text(self, other, g.centre, g.third, prompt, qn::fa_center, qn::fa_top, asset::fntMenu, PALE);
    }
    frame.Line(12);
    Text(self, other, g.centre, 5.0, Joined(self, other, "$ ", qn::Member(self, var_runScore)), qn::fa_center,
         qn::fa_top, asset::fntMenu, GOLD);
    Text(self, other, 10.0, 10.0, Joined(self, other, "DAY ", day), qn::fa_left, qn::fa_top, asset::fntMenu, PALE);
    frame.Line(20);
    if (state == RUN_DAY_COMPLETE) DrawDayComplete(self, other, g);
    if (state == RUN_FIRED) DrawFired(self, other, g);
    frame.Line(40);
    const bool dayRuns = state == RUN_DAY_STARTED || state == RUN_DELIVERING;
    if (dayRuns || state == RUN_DAY_COMPLETE || state == RUN_FIRED) DrawTimer(self, other, g);
    frame.Line(60);
    qn::Value carExists;
    qn::Call(builtin_instance_exists, self, other, carExists, asset::objCarPlayer);
    if (qn::Truth(carExists) && dayRuns) DrawBoostGauge(self, other);
}

}  // namespace obj_run_gui
