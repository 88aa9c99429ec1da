// __obj_gdt_dud: an on-screen text console that lives one frame at a time. dud_show_text appends
// lines to every dud; at the end of the GUI draw each dud joins its lines (every one ending in a
// line break), draws them at one of nine anchor points of the GUI in its own style, puts the draw
// state back and forgets them. An invisible dud gets no GUI draw, so its step drops what arrived.
#include "debug_tools/Gdt_Library.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_gdt_dud {

QN_BUILTIN(display_get_gui_width);
QN_BUILTIN(display_get_gui_height);
QN_BUILTIN(round);
QN_BUILTIN(draw_get_alpha);
QN_BUILTIN(draw_get_color);
QN_BUILTIN(draw_get_halign);
QN_BUILTIN(draw_get_valign);
QN_BUILTIN(draw_get_font);
QN_BUILTIN(draw_set_alpha);
QN_BUILTIN(draw_set_color);
QN_BUILTIN(draw_set_halign);
QN_BUILTIN(draw_set_valign);
QN_BUILTIN(draw_set_font);
QN_BUILTIN(draw_text);
QN_VARIABLE(alpha);
QN_VARIABLE(color);
QN_VARIABLE(halign);
QN_VARIABLE(valign);
QN_VARIABLE(font);
QN_VARIABLE(offset_x);
QN_VARIABLE(offset_y);
QN_VARIABLE(anchor);
QN_VARIABLE(top_to_bottom);
QN_VARIABLE(_lines);
QN_BUILTIN_VARIABLE(visible);

constexpr double NO_FONT = -1;  // the runner's own font
const qn::ConstString LINE_END{"\n"};
const qn::ConstString NO_TEXT{""};

// The nine anchor points, in the order of `anchor`: x and y as fractions of the GUI's size, where
// 1 stands for the last pixel (W - 1, H - 1) and 0.5 for the middle (W / 2, H / 2).
enum Anchor : int64_t {
    ANCHOR_TOP_LEFT = 0,
    ANCHOR_TOP_CENTRE,
    ANCHOR_TOP_RIGHT,
    ANCHOR_MIDDLE_LEFT,
    ANCHOR_CENTRE,
    ANCHOR_MIDDLE_RIGHT,
    ANCHOR_BOTTOM_LEFT,
    ANCHOR_BOTTOM_CENTRE,
    ANCHOR_BOTTOM_RIGHT,
    ANCHOR_COUNT,
};
enum class Place { START, MIDDLE, END };
struct AnchorPlace {
    Place x, y;
};
constexpr AnchorPlace ANCHORS[ANCHOR_COUNT] = {
    {Place::START, Place::START}, {Place::MIDDLE, Place::START}, {Place::END, Place::START},
    {Place::START, Place::MIDDLE}, {Place::MIDDLE, Place::MIDDLE}, {Place::END, Place::MIDDLE},
    {Place::START, Place::END},   {Place::MIDDLE, Place::END},   {Place::END, Place::END},
};

qn::Value Coordinate(Place place, const qn::Value& size) {
    switch (place) {
        case Place::MIDDLE: return qn::Divide(size, 2.0);
        case Place::END: return qn::Sub(size, 1.0);
        default: return qn::Value(0.0);
    }
}

// The lines, each followed by a line break, first-added first unless top_to_bottom is false.
qn::Value JoinedLines(ZKObjectBase* self) {
    const qn::Value lines = qn::Member(self, var__lines);
    const int32_t n = qn::ArrayLength(lines);
    const bool topToBottom = qn::Truth(qn::Member(self, var_top_to_bottom));
    qn::Value text = qn::Value::CopyOf(NO_TEXT);
    for (int32_t k = 0; k < n; ++k) {
        text = qn::Add(text, qn::Element(lines, topToBottom ? k : n - 1 - k));
        text = qn::Add(text, LINE_END);
    }
    return text;
}

QN_EVENT_FUNCTION(__obj_gdt_dud_Create_0) {
    qn::Frame frame(__func__, self);
    qn::EventInherited(self, other);
    frame.Line(2);
    qn::SetMember(self, var_alpha, 1.0);
    qn::SetMember(self, var_color, qn::c_white);
    qn::SetMember(self, var_halign, qn::fa_left);
    qn::SetMember(self, var_valign, qn::fa_top);
    qn::SetMember(self, var_font, NO_FONT);
    qn::SetMember(self, var_offset_x, 0.0);
    qn::SetMember(self, var_offset_y, 0.0);
    qn::SetMember(self, var_anchor, int64_t(ANCHOR_TOP_LEFT));
    qn::SetMember(self, var_top_to_bottom, qn::Value::Bool(true));
    qn::SetMember(self, var__lines, qn::NewArray(self, other));
}

QN_EVENT_FUNCTION(__obj_gdt_dud_Step_0) {
    qn::Frame frame(__func__, self);
    qn::EventInherited(self, other);
    frame.Line(2);  // if (!visible) ...
    if (!qn::Truth(qn::BuiltIn(self, bvar_visible))) qn::ResizeArray(qn::Member(self, var__lines), 0);
}

QN_EVENT_FUNCTION(__obj_gdt_dud_Draw_75) {
    qn::Frame frame(__func__, self);
    qn::EventInherited(self, other);
    frame.Line(2);
    const qn::Value text = JoinedLines(self);
    frame.Line(12);
    const qn::Value width = gdt::Result(builtin_display_get_gui_width, self, other);
    const qn::Value height = gdt::Result(builtin_display_get_gui_height, self, other);
    qn::Value px(0.0), py(0.0);
    const qn::Value anchor = qn::Member(self, var_anchor);
    for (int64_t a = ANCHOR_TOP_LEFT; a < ANCHOR_COUNT; ++a) {
        if (!qn::Equal(anchor, a)) continue;
        px = Coordinate(ANCHORS[a].x, width);
        py = Coordinate(ANCHORS[a].y, height);
        break;
    }
    frame.Line(24);
    const qn::Value x = gdt::Result(builtin_round, self, other, qn::Add(px, qn::Member(self, var_offset_x)));
    const qn::Value y = gdt::Result(builtin_round, self, other, qn::Add(py, qn::Member(self, var_offset_y)));
    frame.Line(26);
    const qn::Value alpha = gdt::Result(builtin_draw_get_alpha, self, other);
    const qn::Value colour = gdt::Result(builtin_draw_get_color, self, other);
    const qn::Value halign = gdt::Result(builtin_draw_get_halign, self, other);
    const qn::Value valign = gdt::Result(builtin_draw_get_valign, self, other);
    const qn::Value font = gdt::Result(builtin_draw_get_font, self, other);
    frame.Line(31);  // draw_set_alpha(alpha); ...
    qn::Value ignored;
    qn::Call(builtin_draw_set_alpha, self, other, ignored, qn::Member(self, var_alpha));
    qn::Call(builtin_draw_set_color, self, other, ignored, qn::Member(self, var_color));
    qn::Call(builtin_draw_set_halign, self, other, ignored, qn::Member(self, var_halign));
    qn::Call(builtin_draw_set_valign, self, other, ignored, qn::Member(self, var_valign));
    qn::Call(builtin_draw_set_font, self, other, ignored, qn::Member(self, var_font));
    frame.Line(36);
    qn::Call(builtin_draw_text, self, other, ignored, x, y, text);
    frame.Line(37);
    qn::Call(builtin_draw_set_alpha, self, other, ignored, alpha);
    qn::Call(builtin_draw_set_color, self, other, ignored, colour);
    qn::Call(builtin_draw_set_halign, self, other, ignored, halign);
    qn::Call(builtin_draw_set_valign, self, other, ignored, valign);
    qn::Call(builtin_draw_set_font, self, other, ignored, font);
    frame.Line(42);
    qn::ResizeArray(qn::Member(self, var__lines), 0);
}

}  // namespace obj_gdt_dud
