// objDebugRunWindow: a debug window over the town room showing the run as it goes: its state, the
// level, the day's clock, the score and the frame rates. The debug build of the data file places
// one beside objDebug (content/debug.manifest); a player's build has neither.
//
// The window keeps its place and size between rooms and runs in "debug/run_window.ini" (the
// library's window state); its content is the window less a frame of 6 units, the frame the
// pointer moves it by, kept in line with the window every end step since a move leaves the content
// where it was. The wheel scrolls the lines of the active window.
#include "content/Game_Assets.h"
#include "debug_tools/Gdt_Library.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_debug_run_window {

QN_BUILTIN(instance_exists);
QN_BUILTIN(instance_destroy);
QN_BUILTIN(draw_get_alpha);
QN_BUILTIN(draw_get_color);
QN_BUILTIN(draw_get_font);
QN_BUILTIN(draw_get_halign);
QN_BUILTIN(draw_get_valign);
QN_BUILTIN(draw_set_alpha);
QN_BUILTIN(draw_set_color);
QN_BUILTIN(draw_set_font);
QN_BUILTIN(draw_set_halign);
QN_BUILTIN(draw_set_valign);
QN_BUILTIN(draw_rectangle);
QN_BUILTIN(draw_text);
QN_BUILTIN(string);
QN_BUILTIN(round);
QN_VARIABLE(id);
QN_VARIABLE(window);
QN_VARIABLE(initialize);
QN_VARIABLE(window_bbox);
QN_VARIABLE(content_bbox);
QN_VARIABLE(content_offset_y);
QN_VARIABLE(copy_from);
QN_VARIABLE(shrink);
QN_VARIABLE(get_width);
QN_VARIABLE(get_height);
QN_VARIABLE(state);
QN_VARIABLE(currentLevelNumber);
QN_VARIABLE(timer);
QN_VARIABLE(deliveryTime);
QN_VARIABLE(runScore);
QN_GLOBAL(Run);
QN_GLOBAL(gdt_window_create);
QN_GLOBAL(gdt_window_load_and_save);
QN_BUILTIN_VARIABLE(fps);
QN_BUILTIN_VARIABLE(fps_real);

const qn::ConstString STATE_FILE{"debug/run_window.ini"};
const qn::ConstString NO_RUN{"no run"};
const qn::ConstString LINE_BREAK{"\n"};
const qn::ConstString LABEL_STATE{"run state "}, LABEL_LEVEL{"level "}, LABEL_TIMER{"timer "}, LABEL_OF{" / "},
    LABEL_SCORE{"score "}, LABEL_FPS{"fps "};
constexpr double FRAME = 6;
constexpr double X1 = 10, Y1 = 40, X2 = 250, Y2 = 170;  // the first place, until one is kept
constexpr double PANEL = 3158064;                         // 0x303030
constexpr double TEXT = 14737632;                         // 0xE0E0E0
constexpr double PANEL_ALPHA = 0.85, PADDING = 6;

qn::Value Text(ZKObjectBase* self, ZKObjectBase* other, const RValue& v) {
    qn::Value rounded, text;
    qn::Call(builtin_round, self, other, rounded, v);
    qn::Call(builtin_string, self, other, text, rounded);
    return text;
}

// The window's lines, one a row.
qn::Value Lines(ZKObjectBase* self, ZKObjectBase* other) {
    const qn::Value run = qn::Global(global_Run);
    qn::Value exists;
    qn::Value text = qn::Value::CopyOf(NO_RUN);
    if (qn::Truth(qn::Call(builtin_instance_exists, self, other, exists, run))) {
        text = qn::Add(LABEL_STATE, Text(self, other, qn::Member(run, var_state)));
        text = qn::Add(qn::Add(qn::Add(text, LINE_BREAK), LABEL_LEVEL),
                       Text(self, other, qn::Member(run, var_currentLevelNumber)));
        text = qn::Add(qn::Add(qn::Add(text, LINE_BREAK), LABEL_TIMER), Text(self, other, qn::Member(run, var_timer)));
        text = qn::Add(qn::Add(text, LABEL_OF), Text(self, other, qn::Member(run, var_deliveryTime)));
        text = qn::Add(qn::Add(qn::Add(text, LINE_BREAK), LABEL_SCORE), Text(self, other, qn::Member(run, var_runScore)));
    }
    text = qn::Add(qn::Add(qn::Add(text, LINE_BREAK), LABEL_FPS), Text(self, other, qn::BuiltIn(self, bvar_fps)));
    return qn::Add(qn::Add(text, LABEL_OF), Text(self, other, qn::BuiltIn(self, bvar_fps_real)));
}

// The content drawer, bound to the tool: a panel and the lines, scrolled by the window's offset,
// with the draw state put back as it was.
QN_NAMED_SCRIPT_FUNCTION(DrawContent, anon_qnl_Object_objDebugRunWindow_Create_0_draw_content) {
    qn::Frame frame(__func__, self);
    frame.Line(20);
    const qn::Value window = qn::Member(self, var_window);
    const qn::Value content = qn::Member(window, var_content_bbox);
    qn::Value alpha, colour, font, halign, valign, ignored;
    qn::Call(builtin_draw_get_alpha, self, other, alpha);
    qn::Call(builtin_draw_get_color, self, other, colour);
    qn::Call(builtin_draw_get_font, self, other, font);
    qn::Call(builtin_draw_get_halign, self, other, halign);
    qn::Call(builtin_draw_get_valign, self, other, valign);
    qn::Call(builtin_draw_set_alpha, self, other, ignored, PANEL_ALPHA);
    qn::Call(builtin_draw_set_color, self, other, ignored, PANEL);
    qn::Call(builtin_draw_rectangle, self, other, ignored, 0.0, 0.0, gdt::CallOn(content, var_get_width, other),
             gdt::CallOn(content, var_get_height, other), qn::Value::Bool(false));
    frame.Line(24);
    qn::Call(builtin_draw_set_alpha, self, other, ignored, 1.0);
    qn::Call(builtin_draw_set_color, self, other, ignored, TEXT);
    qn::Call(builtin_draw_set_font, self, other, ignored, asset::fntMenu);
    qn::Call(builtin_draw_set_halign, self, other, ignored, qn::fa_left);
    qn::Call(builtin_draw_set_valign, self, other, ignored, qn::fa_top);
    qn::Call(builtin_draw_text, self, other, ignored, PADDING, qn::Add(qn::Member(window, var_content_offset_y), PADDING),
             Lines(self, other));
    frame.Line(31);
    qn::Call(builtin_draw_set_alpha, self, other, ignored, alpha);
    qn::Call(builtin_draw_set_color, self, other, ignored, colour);
    qn::Call(builtin_draw_set_font, self, other, ignored, font);
    qn::Call(builtin_draw_set_halign, self, other, ignored, halign);
    qn::Call(builtin_draw_set_valign, self, other, ignored, valign);
    return result;
}

// The content: the window less its frame.
void FitContent(ZKObjectBase* other, const qn::Value& window) {
    const qn::Value content = qn::Member(window, var_content_bbox);
    gdt::CallOn(content, var_copy_from, other, qn::Member(window, var_window_bbox));
    gdt::CallOn(content, var_shrink, other, FRAME);
}

QN_EVENT_FUNCTION(objDebugRunWindow_Create_0) {
    qn::Frame frame(__func__, self);
    qn::EventInherited(self, other);
    frame.Line(2);  // window = gdt_window_create();
    qn::Value window, ignored;
    qn::CallMethod(qn::Global(global_gdt_window_create), self, other, window);
    qn::SetMember(self, var_window, window);
    frame.Line(4);
    const qn::Value drawer = qn::MethodValue(DrawContent, self);
    qn::CallMethod(qn::Member(window, var_initialize), self, other, ignored, X1, Y1, X2, Y2, drawer);
    frame.Line(5);
    qn::CallMethod(qn::Global(global_gdt_window_load_and_save), self, other, ignored, window, qn::Member(self, var_id),
                   STATE_FILE);
    FitContent(other, window);
}

QN_EVENT_FUNCTION(objDebugRunWindow_Step_2) {
    qn::Frame frame(__func__, self);
    qn::EventInherited(self, other);
    frame.Line(2);
    const qn::Value window = qn::Member(self, var_window);
    qn::Value exists;
    if (qn::Truth(qn::Call(builtin_instance_exists, self, other, exists, window))) FitContent(other, window);
}

// The window goes with its tool; its clean-up keeps its place.
QN_EVENT_FUNCTION(objDebugRunWindow_CleanUp_0) {
    qn::Frame frame(__func__, self);
    qn::EventInherited(self, other);
    frame.Line(2);  // instance_destroy(window);
    qn::Value ignored;
    qn::Call(builtin_instance_destroy, self, other, ignored, qn::Member(self, var_window));
}

}  // namespace obj_debug_run_window
