// objHighscores: the highscore screen, the leaderboard's first ten entries in the GUI layer's
// top-left corner. It asks for the list once, when it is made: until the list arrives it reads
// "Loading the leaderboard..." (for good when the request fails), and without a signed-in site
// client the list arrives empty inside the create event, so the first frame shows the heading
// alone. A name longer than a line holds is shown cut with "...". The main menu opens and closes it;
// the run opens it once a finished run's score is posted.
#include "content/Game_Assets.h"
#include "game/delivery/Rookjam_Support.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_highscores {

QN_BUILTIN(event_inherited);
QN_BUILTIN(array_copy);
QN_BUILTIN(array_length);
QN_BUILTIN(min);
QN_BUILTIN(string);
QN_BUILTIN(string_copy);
QN_BUILTIN(draw_set_halign);
QN_BUILTIN(draw_set_valign);
QN_BUILTIN(draw_set_font);
QN_VARIABLE(scores);
QN_VARIABLE(loading);
QN_VARIABLE(name);
QN_VARIABLE(scr);
QN_GLOBAL(RookjamGetScores);
QN_GLOBAL(DrawTextOutlined);

constexpr double SHOWN_ENTRIES = 10;
constexpr double TEXT_X = 20, TEXT_Y = 40;
constexpr double PALE = 0xE0F8F0, OUTLINE = 0x252426;

const qn::ConstString LOADING("Loading the leaderboard...");
const qn::ConstString HEADING("Leaderboard:\n\n");

void Inherited(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
}

qn::Value Str(ZKObjectBase* self, ZKObjectBase* other, const qn::In& v) {
    qn::Value text;
    qn::Call(builtin_string, self, other, text, v);
    return text;
}

// string(name), cut to what the line can show: the site's names are kept whole in the entries, but
// a name of thousands of characters would make every frame's text that long.
qn::Value ShownName(ZKObjectBase* self, ZKObjectBase* other, const RValue& name) {
    const qn::Value text = Str(self, other, name);
    qn::Value head;
    qn::Call(builtin_string_copy, self, other, head, text, 1.0, rookjam_support::SHOWN_NAME_CHARACTERS);
    if (qn::StringText(head).size() == qn::StringText(text).size()) return text.Copy();
    qn::Value shorter;
    qn::Call(builtin_string_copy, self, other, shorter, text, 1.0, rookjam_support::SHOWN_NAME_CHARACTERS - 1);
    return qn::Add(shorter, qn::Value::String("..."));
}

// string(i + 1) + ". " + string(name) + ": $" + string(scr) + "\n", the name cut to the line
qn::Value EntryLine(ZKObjectBase* self, ZKObjectBase* other, int32_t i, const RValue& entry) {
    qn::Value line = qn::Add(Str(self, other, double(i + 1)), qn::Value::String(". "));
    line = qn::Add(line, ShownName(self, other, qn::Member(entry, var_name)));
    line = qn::Add(line, qn::Value::String(": $"));
    line = qn::Add(line, Str(self, other, qn::Member(entry, var_scr)));
    return qn::Add(line, qn::Value::String("\n"));
}

// The list callback, bound to the screen: the first ten entries at most, in the site's order.
QN_NAMED_SCRIPT_FUNCTION(ScoresListed, anon_qnl_Object_objHighscores_Create_0_102187_qnl_Object_objHighscores_Create_0) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    qn::Value length, count, ignored;
    qn::Call(builtin_array_length, self, other, length, arg[0]);
    qn::Call(builtin_min, self, other, count, SHOWN_ENTRIES, length);
    qn::Call(builtin_array_copy, self, other, ignored, qn::Member(self, var_scores), 0.0, arg[0], 0.0, count);
    frame.Line(3);  // loading = false;
    qn::SetMember(self, var_loading, qn::Value::Bool(false));
    return result;
}

// scores = [];
// loading = true;
// RookjamGetScores(method(self, function(list) { ... }));
QN_EVENT_FUNCTION(objHighscores_Create_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    qn::SetMember(self, var_scores, qn::NewArray(self, other));
    frame.Line(3);  // loading = true;
    qn::SetMember(self, var_loading, qn::Value::Bool(true));
    frame.Line(4);
    const qn::Value callback = qn::MethodValue(
        ScoresListed, self);
    qn::Value ignored;
    qn::CallMethod(qn::Global(global_RookjamGetScores), self, other, ignored, callback);
}

QN_EVENT_FUNCTION(objHighscores_Draw_64) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    qn::Value text = qn::Value::CopyOf(LOADING.Get());
    if (!qn::Truth(qn::Member(self, var_loading))) {
        frame.Line(4);
        text = qn::Value::CopyOf(HEADING.Get());
        const qn::Value scores = qn::Member(self, var_scores);
        const int32_t n = qn::ArrayLength(scores);
        for (int32_t i = 0; i < n; ++i) text = qn::Add(text, EntryLine(self, other, i, qn::Element(scores, i)));
    }
    frame.Line(9);
    qn::Value ignored;
    qn::Call(builtin_draw_set_halign, self, other, ignored, qn::fa_left);
    qn::Call(builtin_draw_set_valign, self, other, ignored, qn::fa_top);
    qn::Call(builtin_draw_set_font, self, other, ignored, asset::fntList);
    qn::CallMethod(qn::Global(global_DrawTextOutlined), self, other, ignored, TEXT_X, TEXT_Y, text, PALE, OUTLINE);
}

}  // namespace obj_highscores
