// __gdt_Rect (script file __scr_gdt_internal): the debug tools' axis-aligned rectangle, y growing
// downward. x1, y1 are the left and top edges, x2, y2 the right and bottom ones; width and height
// are x2 - x1 and y2 - y1, with no +1 and no ordering kept, so they can come out negative.
//
// The forty methods are unbound statics made on the first construction and shared through the
// constructor's static struct; each runs with the rectangle it is called through as self. Methods
// defined in terms of others look those up on self when they run, so a rectangle whose translate
// was replaced aligns through its own. Comparisons are the language's (within the math epsilon),
// and every edge changes one at a time, so an arithmetic error leaves the edges already written.
#include "debug_tools/Gdt_Library.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace gdt_rect {

QN_BUILTIN(min);
QN_BUILTIN(max);
QN_BUILTIN(rectangle_in_rectangle);
QN_VARIABLE(x1);
QN_VARIABLE(y1);
QN_VARIABLE(x2);
QN_VARIABLE(y2);
QN_VARIABLE(get_width);
QN_VARIABLE(get_height);
QN_VARIABLE(get_area);
QN_VARIABLE(get_center_x);
QN_VARIABLE(get_center_y);
QN_VARIABLE(shrink);
QN_VARIABLE(expand_left);
QN_VARIABLE(expand_right);
QN_VARIABLE(expand_top);
QN_VARIABLE(expand_bottom);
QN_VARIABLE(expand);
QN_VARIABLE(expand_to_fit_rectangle);
QN_VARIABLE(expand_to_fit_point);
QN_VARIABLE(align_top_left);
QN_VARIABLE(align_left);
QN_VARIABLE(align_right);
QN_VARIABLE(align_top);
QN_VARIABLE(align_bottom);
QN_VARIABLE(align_center_horizontal);
QN_VARIABLE(align_center_vertical);
QN_VARIABLE(align_center);
QN_VARIABLE(align_horizontally);
QN_VARIABLE(align_vertically);
QN_VARIABLE(align);
QN_VARIABLE(translate);
QN_VARIABLE(shrink_top);
QN_VARIABLE(fit_left);
QN_VARIABLE(fit_right);
QN_VARIABLE(fit_top);
QN_VARIABLE(fit_bottom);
QN_VARIABLE(fit);
QN_VARIABLE(scale);
QN_VARIABLE(resize_to_fit_into);
QN_VARIABLE(contains_point);
QN_VARIABLE(copied);
QN_VARIABLE(copy_to);
QN_VARIABLE(copy_from);
QN_VARIABLE(equals);
QN_VARIABLE(is_in_rect);
QN_VARIABLE(set);
QN_GLOBAL(__gdt_Rect);

qn::Value Edge(ZKObjectBase* self, const qn::VariableLink& edge) { return qn::Member(self, edge); }
void SetEdge(ZKObjectBase* self, const qn::VariableLink& edge, const qn::In& value) { qn::SetMember(self, edge, value); }

// self.method(args...): looked up when it runs, with the same self.
template <typename... A>
qn::Value Own(ZKObjectBase* self, ZKObjectBase* other, const qn::VariableLink& method, const A&... a) {
    qn::Value r;
    qn::CallMethod(qn::Member(self, method), self, other, r, a...);
    return r;
}

// target.method(): run with the other rectangle as self. A value that is no struct (an instance
// id) keeps the caller's self, so an unbound method never runs without one.
qn::Value OnOther(ZKObjectBase* self, ZKObjectBase* other, const RValue& target, const qn::VariableLink& method) {
    ZKObjectBase* object = qn::ObjectOf(target);
    qn::Value r;
    qn::CallMethod(qn::Member(target, method), object != nullptr ? object : self, other, r);
    return r;
}

qn::Value Min(ZKObjectBase* self, ZKObjectBase* other, const qn::In& a, const qn::In& b) {
    qn::Value r;
    qn::Call(builtin_min, self, other, r, a, b);
    return r;
}
qn::Value Max(ZKObjectBase* self, ZKObjectBase* other, const qn::In& a, const qn::In& b) {
    qn::Value r;
    qn::Call(builtin_max, self, other, r, a, b);
    return r;
}

qn::Value Self(ZKObjectBase* self) { return qn::ObjectValue(self); }

// edge <- edge + amount (or - amount), one edge at a time.
void Grow(ZKObjectBase* self, const qn::VariableLink& edge, const qn::In& amount) {
    SetEdge(self, edge, qn::Add(Edge(self, edge), amount));
}
void Cut(ZKObjectBase* self, const qn::VariableLink& edge, const qn::In& amount) {
    SetEdge(self, edge, qn::Sub(Edge(self, edge), amount));
}

// An axis shrunk past zero size collapses onto its centre.
void Collapse(ZKObjectBase* self, const qn::VariableLink& low, const qn::VariableLink& high) {
    if (!qn::Greater(Edge(self, low), Edge(self, high))) return;
    const qn::Value centre = qn::Divide(qn::Add(Edge(self, low), Edge(self, high)), 2.0);
    SetEdge(self, low, centre);
    SetEdge(self, high, centre);
}

// Every method but copy_to and copy_from gives a value on every way out.

// ---- queries ----

QN_NAMED_VALUE_SCRIPT_FUNCTION(get_width, anon___gdt_Rect_get_width) {
    qn::Frame frame(__func__, self);
    frame.Line(10);  // return x2 - x1;
    return qn::Sub(Edge(self, var_x2), Edge(self, var_x1));
}

QN_NAMED_VALUE_SCRIPT_FUNCTION(get_height, anon___gdt_Rect_get_height) {
    qn::Frame frame(__func__, self);
    frame.Line(14);  // return y2 - y1;
    return qn::Sub(Edge(self, var_y2), Edge(self, var_y1));
}

QN_NAMED_VALUE_SCRIPT_FUNCTION(get_area, anon___gdt_Rect_get_area) {
    qn::Frame frame(__func__, self);
    frame.Line(18);
    const qn::Value w = qn::Sub(Edge(self, var_x2), Edge(self, var_x1));
    const qn::Value h = qn::Sub(Edge(self, var_y2), Edge(self, var_y1));
    return qn::Mul(w, h);
}

QN_NAMED_VALUE_SCRIPT_FUNCTION(get_center_x, anon___gdt_Rect_get_center_x) {
    qn::Frame frame(__func__, self);
    frame.Line(22);  // return (x1 + x2) / 2;
    return qn::Divide(qn::Add(Edge(self, var_x1), Edge(self, var_x2)), 2.0);
}

QN_NAMED_VALUE_SCRIPT_FUNCTION(get_center_y, anon___gdt_Rect_get_center_y) {
    qn::Frame frame(__func__, self);
    frame.Line(26);  // return (y1 + y2) / 2;
    return qn::Divide(qn::Add(Edge(self, var_y1), Edge(self, var_y2)), 2.0);
}

// 1 when the point lies on or inside the four edges (within the epsilon), else 0; the tests stop
// at the first that fails, in the order left, right, top, bottom.
QN_NAMED_VALUE_SCRIPT_FUNCTION(contains_point, anon___gdt_Rect_contains_point) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(150);
    const bool inside = qn::GreaterEqual(arg[0], Edge(self, var_x1)) && qn::LessEqual(arg[0], Edge(self, var_x2)) &&
                        qn::GreaterEqual(arg[1], Edge(self, var_y1)) && qn::LessEqual(arg[1], Edge(self, var_y2));
    return qn::Value(inside ? 1.0 : 0.0);
}

// x2 is compared before y1.
QN_NAMED_VALUE_SCRIPT_FUNCTION(equals, anon___gdt_Rect_equals) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(170);
    const RValue& o = arg[0];
    const bool same = qn::Equal(Edge(self, var_x1), qn::Member(o, var_x1)) &&
                      qn::Equal(Edge(self, var_x2), qn::Member(o, var_x2)) &&
                      qn::Equal(Edge(self, var_y1), qn::Member(o, var_y1)) &&
                      qn::Equal(Edge(self, var_y2), qn::Member(o, var_y2));
    return qn::Value(same ? 1.0 : 0.0);
}

// 1 inside other, 2 overlapping otherwise (touching included), 0 apart: the built-in's answer as it
// stands, since 2 is as true as 1.
QN_NAMED_VALUE_SCRIPT_FUNCTION(is_in_rect, anon___gdt_Rect_is_in_rect) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(176);
    const RValue& o = arg[0];
    qn::Value where;
    qn::Call(builtin_rectangle_in_rectangle, self, other, where, Edge(self, var_x1), Edge(self, var_y1),
             Edge(self, var_x2), Edge(self, var_y2), qn::Member(o, var_x1), qn::Member(o, var_y1),
             qn::Member(o, var_x2), qn::Member(o, var_y2));
    return where;
}

// ---- growing and shrinking ----

QN_NAMED_VALUE_SCRIPT_FUNCTION(shrink, anon___gdt_Rect_shrink) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(30);
    Grow(self, var_x1, arg[0]);
    Grow(self, var_y1, arg[0]);
    Cut(self, var_x2, arg[0]);
    Cut(self, var_y2, arg[0]);
    frame.Line(31);
    Collapse(self, var_x1, var_x2);
    frame.Line(35);
    Collapse(self, var_y1, var_y2);
    return Self(self);
}

QN_NAMED_VALUE_SCRIPT_FUNCTION(expand_left, anon___gdt_Rect_expand_left) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(42);
    Cut(self, var_x1, arg[0]);
    return Self(self);
}

QN_NAMED_VALUE_SCRIPT_FUNCTION(expand_right, anon___gdt_Rect_expand_right) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(46);
    Grow(self, var_x2, arg[0]);
    return Self(self);
}

QN_NAMED_VALUE_SCRIPT_FUNCTION(expand_top, anon___gdt_Rect_expand_top) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(50);
    Cut(self, var_y1, arg[0]);
    return Self(self);
}

QN_NAMED_VALUE_SCRIPT_FUNCTION(expand_bottom, anon___gdt_Rect_expand_bottom) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(54);
    Grow(self, var_y2, arg[0]);
    return Self(self);
}

// No collapse: a negative amount can turn the corners over.
QN_NAMED_VALUE_SCRIPT_FUNCTION(expand, anon___gdt_Rect_expand) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(58);
    Cut(self, var_x1, arg[0]);
    Cut(self, var_y1, arg[0]);
    Grow(self, var_x2, arg[0]);
    Grow(self, var_y2, arg[0]);
    return Self(self);
}

QN_NAMED_VALUE_SCRIPT_FUNCTION(expand_to_fit_rectangle, anon___gdt_Rect_expand_to_fit_rectangle) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(65);
    const RValue& o = arg[0];
    SetEdge(self, var_x1, Min(self, other, Edge(self, var_x1), qn::Member(o, var_x1)));
    SetEdge(self, var_y1, Min(self, other, Edge(self, var_y1), qn::Member(o, var_y1)));
    SetEdge(self, var_x2, Max(self, other, Edge(self, var_x2), qn::Member(o, var_x2)));
    SetEdge(self, var_y2, Max(self, other, Edge(self, var_y2), qn::Member(o, var_y2)));
    return Self(self);
}

QN_NAMED_VALUE_SCRIPT_FUNCTION(expand_to_fit_point, anon___gdt_Rect_expand_to_fit_point) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(72);
    SetEdge(self, var_x1, Min(self, other, Edge(self, var_x1), arg[0]));
    SetEdge(self, var_y1, Min(self, other, Edge(self, var_y1), arg[1]));
    SetEdge(self, var_x2, Max(self, other, Edge(self, var_x2), arg[0]));
    SetEdge(self, var_y2, Max(self, other, Edge(self, var_y2), arg[1]));
    return Self(self);
}

// The top edge stops at the bottom edge instead of collapsing.
QN_NAMED_VALUE_SCRIPT_FUNCTION(shrink_top, anon___gdt_Rect_shrink_top) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(122);
    Grow(self, var_y1, arg[0]);
    frame.Line(123);  // y1 = min(y1, y2); return self;
    SetEdge(self, var_y1, Min(self, other, Edge(self, var_y1), Edge(self, var_y2)));
    return Self(self);
}

// About the origin, not the centre.
QN_NAMED_VALUE_SCRIPT_FUNCTION(scale, anon___gdt_Rect_scale) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(140);
    for (const qn::VariableLink* edge : {&var_x1, &var_y1, &var_x2, &var_y2})
        SetEdge(self, *edge, qn::Mul(Edge(self, *edge), arg[0]));
    return Self(self);
}

// The largest rectangle of the same shape that fits a width x height box, top-left corner kept.
// The height is asked before the width; only x2 changes before the height is asked again.
QN_NAMED_VALUE_SCRIPT_FUNCTION(resize_to_fit_into, anon___gdt_Rect_resize_to_fit_into) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(145);
    const qn::Value h = Own(self, other, var_get_height);
    const qn::Value w = Own(self, other, var_get_width);
    const qn::Value ratio = qn::Divide(w, h);
    const qn::Value target = qn::Divide(arg[0], arg[1]);
    frame.Line(146);
    const qn::Value s = qn::Less(ratio, target) ? qn::Divide(arg[1], Own(self, other, var_get_height))
                                                : qn::Divide(arg[0], Own(self, other, var_get_width));
    frame.Line(147);
    SetEdge(self, var_x2, qn::Add(Edge(self, var_x1), qn::Mul(Own(self, other, var_get_width), s)));
    frame.Line(148);
    SetEdge(self, var_y2, qn::Add(Edge(self, var_y1), qn::Mul(Own(self, other, var_get_height), s)));
    return Self(self);
}

// ---- moving ----

QN_NAMED_VALUE_SCRIPT_FUNCTION(translate, anon___gdt_Rect_translate) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(118);
    Grow(self, var_x1, arg[0]);
    Grow(self, var_y1, arg[1]);
    Grow(self, var_x2, arg[0]);
    Grow(self, var_y2, arg[1]);
    return Self(self);
}

// translate(dx, dy) through self's own translate; the result is self.
qn::Value Move(ZKObjectBase* self, ZKObjectBase* other, const qn::In& dx, const qn::In& dy) {
    Own(self, other, var_translate, dx, dy);
    return Self(self);
}

QN_NAMED_VALUE_SCRIPT_FUNCTION(align_top_left, anon___gdt_Rect_align_top_left) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(78);
    return Move(self, other, qn::Sub(arg[0], Edge(self, var_x1)), qn::Sub(arg[1], Edge(self, var_y1)));
}

QN_NAMED_VALUE_SCRIPT_FUNCTION(align_left, anon___gdt_Rect_align_left) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(82);
    return Move(self, other, qn::Sub(arg[0], Edge(self, var_x1)), 0.0);
}

QN_NAMED_VALUE_SCRIPT_FUNCTION(align_right, anon___gdt_Rect_align_right) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(86);
    return Move(self, other, qn::Sub(arg[0], Edge(self, var_x2)), 0.0);
}

QN_NAMED_VALUE_SCRIPT_FUNCTION(align_top, anon___gdt_Rect_align_top) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(90);
    return Move(self, other, 0.0, qn::Sub(arg[0], Edge(self, var_y1)));
}

QN_NAMED_VALUE_SCRIPT_FUNCTION(align_bottom, anon___gdt_Rect_align_bottom) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(94);
    return Move(self, other, 0.0, qn::Sub(arg[0], Edge(self, var_y2)));
}

QN_NAMED_VALUE_SCRIPT_FUNCTION(align_center_horizontal, anon___gdt_Rect_align_center_horizontal) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(98);
    const qn::Value half = qn::Divide(Own(self, other, var_get_width), 2.0);
    return Move(self, other, qn::Sub(qn::Sub(arg[0], half), Edge(self, var_x1)), 0.0);
}

QN_NAMED_VALUE_SCRIPT_FUNCTION(align_center_vertical, anon___gdt_Rect_align_center_vertical) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(102);
    const qn::Value half = qn::Divide(Own(self, other, var_get_height), 2.0);
    return Move(self, other, 0.0, qn::Sub(qn::Sub(arg[0], half), Edge(self, var_y1)));
}

QN_NAMED_VALUE_SCRIPT_FUNCTION(align_center, anon___gdt_Rect_align_center) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(106);
    Own(self, other, var_align_center_horizontal, arg[0]);
    Own(self, other, var_align_center_vertical, arg[1]);
    return Self(self);
}

// The alignment matches 0, 1 or 2 by the language's equality (so 1.000001 centres); anything else,
// a value that is no number among them, moves nothing.
qn::Value AlignAxis(ZKObjectBase* self, ZKObjectBase* other, const RValue& o, const RValue& align,
                    const qn::VariableLink& low, const qn::VariableLink& high, const qn::VariableLink& alignLow,
                    const qn::VariableLink& alignCentre, const qn::VariableLink& alignHigh,
                    const qn::VariableLink& centreOf) {
    if (qn::Equal(align, 0.0)) return Own(self, other, alignLow, qn::Member(o, low));
    if (qn::Equal(align, 1.0)) return Own(self, other, alignCentre, OnOther(self, other, o, centreOf));
    if (qn::Equal(align, 2.0)) return Own(self, other, alignHigh, qn::Member(o, high));
    return Self(self);
}

QN_NAMED_VALUE_SCRIPT_FUNCTION(align_horizontally, anon___gdt_Rect_align_horizontally) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(110);
    return AlignAxis(self, other, arg[0], arg[1], var_x1, var_x2, var_align_left, var_align_center_horizontal,
                     var_align_right, var_get_center_x);
}

QN_NAMED_VALUE_SCRIPT_FUNCTION(align_vertically, anon___gdt_Rect_align_vertically) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(114);
    return AlignAxis(self, other, arg[0], arg[1], var_y1, var_y2, var_align_top, var_align_center_vertical,
                     var_align_bottom, var_get_center_y);
}

QN_NAMED_VALUE_SCRIPT_FUNCTION(align, anon___gdt_Rect_align) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(116);
    Own(self, other, var_align_horizontally, arg[0], arg[1]);
    Own(self, other, var_align_vertically, arg[0], arg[2]);
    return Self(self);
}

// The fit_ methods move only when the edge lies outside the limit beyond the epsilon, and then just
// onto it; none resizes.
QN_NAMED_VALUE_SCRIPT_FUNCTION(fit_left, anon___gdt_Rect_fit_left) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(126);
    if (qn::Less(Edge(self, var_x1), arg[0])) Own(self, other, var_translate, qn::Sub(arg[0], Edge(self, var_x1)), 0.0);
    return Self(self);
}

QN_NAMED_VALUE_SCRIPT_FUNCTION(fit_right, anon___gdt_Rect_fit_right) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(129);
    if (qn::Greater(Edge(self, var_x2), arg[0]))
        Own(self, other, var_translate, qn::Sub(arg[0], Edge(self, var_x2)), 0.0);
    return Self(self);
}

QN_NAMED_VALUE_SCRIPT_FUNCTION(fit_top, anon___gdt_Rect_fit_top) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(132);
    if (qn::Less(Edge(self, var_y1), arg[0])) Own(self, other, var_translate, 0.0, qn::Sub(arg[0], Edge(self, var_y1)));
    return Self(self);
}

QN_NAMED_VALUE_SCRIPT_FUNCTION(fit_bottom, anon___gdt_Rect_fit_bottom) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(135);
    if (qn::Greater(Edge(self, var_y2), arg[0]))
        Own(self, other, var_translate, 0.0, qn::Sub(arg[0], Edge(self, var_y2)));
    return Self(self);
}

// Left, top, right, bottom in that order: a rectangle too wide ends on the right limit.
QN_NAMED_VALUE_SCRIPT_FUNCTION(fit, anon___gdt_Rect_fit) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(138);
    Own(self, other, var_fit_left, arg[0]);
    Own(self, other, var_fit_top, arg[1]);
    Own(self, other, var_fit_right, arg[2]);
    Own(self, other, var_fit_bottom, arg[3]);
    return Self(self);
}

QN_NAMED_VALUE_SCRIPT_FUNCTION(set, anon___gdt_Rect_set) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(180);
    SetEdge(self, var_x1, arg[0]);
    SetEdge(self, var_y1, arg[1]);
    SetEdge(self, var_x2, arg[2]);
    SetEdge(self, var_y2, arg[3]);
    return Self(self);
}

// ---- copies: only copied makes a rectangle; copy_to and copy_from give undefined ----

QN_NAMED_VALUE_SCRIPT_FUNCTION(copied, anon___gdt_Rect_copied) {
    qn::Frame frame(__func__, self);
    frame.Line(158);
    qn::Value copy;
    qn::New(qn::Global(global___gdt_Rect), self, other, copy, Edge(self, var_x1), Edge(self, var_y1),
            Edge(self, var_x2), Edge(self, var_y2));
    return copy;
}

QN_NAMED_SCRIPT_FUNCTION(copy_to, anon___gdt_Rect_copy_to) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(162);
    for (const qn::VariableLink* edge : {&var_x1, &var_y1, &var_x2, &var_y2})
        qn::SetMember(arg[0], *edge, Edge(self, *edge));
    return result;
}

QN_NAMED_SCRIPT_FUNCTION(copy_from, anon___gdt_Rect_copy_from) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(166);
    for (const qn::VariableLink* edge : {&var_x1, &var_y1, &var_x2, &var_y2})
        SetEdge(self, *edge, qn::Member(arg[0], *edge));
    return result;
}

// function __gdt_Rect(x1, y1, x2, y2) constructor: the four edges as given, no defaults; the
// methods are made on the first construction, in the order they are listed here.
QN_CONSTRUCTOR_FUNCTION(__gdt_Rect) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    // Linked here, not at file scope: a game without this script file links no entry for it.
    qn::ScriptLink script(__func__);
    qn::Constructor ctor(self, script);
    if (ctor.Statics() != nullptr && !qn::HasMember(ctor.Statics(), var_get_width)) {
        frame.Line(9);
        const struct {
            const qn::VariableLink& name;
            CompiledScriptFunction function;
        } methods[] = {
            {var_get_width, get_width},
            {var_get_height, get_height},
            {var_get_area, get_area},
            {var_get_center_x, get_center_x},
            {var_get_center_y, get_center_y},
            {var_shrink, shrink},
            {var_expand_left, expand_left},
            {var_expand_right, expand_right},
            {var_expand_top, expand_top},
            {var_expand_bottom, expand_bottom},
            {var_expand, expand},
            {var_expand_to_fit_rectangle, expand_to_fit_rectangle},
            {var_expand_to_fit_point, expand_to_fit_point},
            {var_align_top_left, align_top_left},
            {var_align_left, align_left},
            {var_align_right, align_right},
            {var_align_top, align_top},
            {var_align_bottom, align_bottom},
            {var_align_center_horizontal, align_center_horizontal},
            {var_align_center_vertical, align_center_vertical},
            {var_align_center, align_center},
            {var_align_horizontally, align_horizontally},
            {var_align_vertically, align_vertically},
            {var_align, align},
            {var_translate, translate},
            {var_shrink_top, shrink_top},
            {var_fit_left, fit_left},
            {var_fit_right, fit_right},
            {var_fit_top, fit_top},
            {var_fit_bottom, fit_bottom},
            {var_fit, fit},
            {var_scale, scale},
            {var_resize_to_fit_into, resize_to_fit_into},
            {var_contains_point, contains_point},
            {var_copied, copied},
            {var_copy_to, copy_to},
            {var_copy_from, copy_from},
            {var_equals, equals},
            {var_is_in_rect, is_in_rect},
            {var_set, set},
        };
        // Unbound, so self in each is the rectangle it is called through.
        for (const auto& m : methods) ctor.SetStatic(m.name, qn::MethodValue(m.function, nullptr));
    }
    frame.Line(2);  // self.x1 = x1; self.y1 = y1; self.x2 = x2; self.y2 = y2;
    SetEdge(self, var_x1, arg[0]);
    SetEdge(self, var_y1, arg[1]);
    SetEdge(self, var_x2, arg[2]);
    SetEdge(self, var_y2, arg[3]);
    return result;
}

}  // namespace gdt_rect
