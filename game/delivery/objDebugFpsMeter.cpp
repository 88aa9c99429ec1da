// objDebugFpsMeter: the frame rate in the GUI's top-right corner, two right-aligned whole numbers
// on a black box: above, the frames the game completes a second (fps); below, what the time spent
// on a frame would allow (fps_real). Both are averages of ten steps, published in the eleventh
// (ten that sample, one that publishes), so the numbers stay readable. Red when the achieved rate
// is under 30, yellow when the unpaced one is 60 or less, green otherwise.
//
// The draw state it sets (alpha, alignments, font, colour) is left set for later GUI drawing.
#include "content/Game_Assets.h"
#include "debug_tools/Gdt_Library.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_debug_fps_meter {

QN_BUILTIN(display_get_gui_width);
QN_BUILTIN(round);
QN_BUILTIN(string);
QN_BUILTIN(string_width);
QN_BUILTIN(string_height);
QN_BUILTIN(draw_set_alpha);
QN_BUILTIN(draw_set_halign);
QN_BUILTIN(draw_set_valign);
QN_BUILTIN(draw_set_font);
QN_BUILTIN(draw_set_color);
QN_BUILTIN(draw_rectangle);
QN_BUILTIN(draw_text);
QN_VARIABLE(fpsCumulative);
QN_VARIABLE(fpsRealCumulative);
QN_VARIABLE(fpsCumulatorCounter);
QN_VARIABLE(fpsAverage);
QN_VARIABLE(fpsRealAverage);
QN_BUILTIN_VARIABLE(fps);
QN_BUILTIN_VARIABLE(fps_real);

constexpr double WINDOW = 10;  // samples per average
constexpr double MARGIN = 5;  // from the GUI's top and right edges
constexpr double LOW_FPS = 30, LOW_FPS_REAL = 60;
const qn::ConstString LINE_BREAK{"\n"};

qn::Value RoundedText(ZKObjectBase* self, ZKObjectBase* other, const qn::Value& n) {
    return gdt::Result(builtin_string, self, other, gdt::Result(builtin_round, self, other, n));
}

QN_EVENT_FUNCTION(objDebugFpsMeter_Create_0) {
    qn::Frame frame(__func__, self);
    qn::EventInherited(self, other);
    frame.Line(2);  // fpsCumulative = 0; ...
    qn::SetMember(self, var_fpsCumulative, 0.0);
    qn::SetMember(self, var_fpsRealCumulative, 0.0);
    qn::SetMember(self, var_fpsCumulatorCounter, 0.0);
    qn::SetMember(self, var_fpsAverage, 0.0);
    qn::SetMember(self, var_fpsRealAverage, 0.0);
}

QN_EVENT_FUNCTION(objDebugFpsMeter_Step_0) {
    qn::Frame frame(__func__, self);
    qn::EventInherited(self, other);
    frame.Line(2);
    const qn::Value counter = qn::Member(self, var_fpsCumulatorCounter);
    if (qn::Less(counter, WINDOW)) {
        frame.Line(3);
        qn::SetMember(self, var_fpsCumulative, qn::Add(qn::Member(self, var_fpsCumulative), qn::BuiltIn(self, bvar_fps)));
        qn::SetMember(self, var_fpsRealCumulative,
                      qn::Add(qn::Member(self, var_fpsRealCumulative), qn::BuiltIn(self, bvar_fps_real)));
        qn::SetMember(self, var_fpsCumulatorCounter, qn::Add(counter, 1.0));
        return;
    }
    frame.Line(7);  // fpsAverage = fpsCumulative / 10; ...
    qn::SetMember(self, var_fpsAverage, qn::Divide(qn::Member(self, var_fpsCumulative), WINDOW));
    qn::SetMember(self, var_fpsRealAverage, qn::Divide(qn::Member(self, var_fpsRealCumulative), WINDOW));
    qn::SetMember(self, var_fpsCumulative, 0.0);
    qn::SetMember(self, var_fpsRealCumulative, 0.0);
    qn::SetMember(self, var_fpsCumulatorCounter, 0.0);
}

QN_EVENT_FUNCTION(objDebugFpsMeter_Draw_75) {
    qn::Frame frame(__func__, self);
    qn::EventInherited(self, other);
    frame.Line(2);  // draw_set_alpha(1); draw_set_halign(fa_right); draw_set_valign(fa_top); draw_set_font(fntMenu);
    qn::Value ignored;
    qn::Call(builtin_draw_set_alpha, self, other, ignored, 1.0);
    qn::Call(builtin_draw_set_halign, self, other, ignored, qn::fa_right);
    qn::Call(builtin_draw_set_valign, self, other, ignored, qn::fa_top);
    qn::Call(builtin_draw_set_font, self, other, ignored, asset::fntMenu);
    frame.Line(6);
    const qn::Value x = qn::Sub(gdt::Result(builtin_display_get_gui_width, self, other), MARGIN);
    const double y = MARGIN;
    frame.Line(8);
    const qn::Value average = qn::Member(self, var_fpsAverage), realAverage = qn::Member(self, var_fpsRealAverage);
    const qn::Value text =
        qn::Add(qn::Add(RoundedText(self, other, average), LINE_BREAK), RoundedText(self, other, realAverage));
    frame.Line(9);
    const qn::Value w = gdt::Result(builtin_string_width, self, other, text);
    const qn::Value h = gdt::Result(builtin_string_height, self, other, text);
    qn::Call(builtin_draw_set_color, self, other, ignored, qn::c_black);
    qn::Call(builtin_draw_rectangle, self, other, ignored, qn::Sub(qn::Sub(x, w), MARGIN), y - 2, qn::Add(x, 2.0),
             qn::Add(h, y), qn::Value::Bool(false));
    frame.Line(13);
    double colour = qn::c_lime;
    if (qn::Less(average, LOW_FPS))
        colour = qn::c_red;
    else if (qn::LessEqual(realAverage, LOW_FPS_REAL))
        colour = qn::c_yellow;
    qn::Call(builtin_draw_set_color, self, other, ignored, colour);
    frame.Line(18);
    qn::Call(builtin_draw_text, self, other, ignored, x, y, text);
}

}  // namespace obj_debug_fps_meter
