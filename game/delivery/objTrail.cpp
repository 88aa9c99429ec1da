// objTrail: a ribbon behind a point on another instance (made by TrailCreate, scrTrail). Its head
// (x, y) follows the attachment point every end step and leaves a TrailPoint behind whenever it is
// minimumPointDistance from the newest one. The draw sends the ribbon as one textured triangle
// list from the oldest point to the head, each point's width, alpha and colour blended by its age
// along the trail's curves, and keeps only the points still drawn: it is the one place points
// leave. The trail ends by itself once its instance is gone and its last point has faded.
//
// Ages are on the trail clock, current_time in sixtieths of a second, not in steps.
#include "content/Game_Assets.h"
#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_trail {

QN_BUILTIN(event_inherited);
QN_BUILTIN(instance_exists);
QN_BUILTIN(instance_destroy);
QN_BUILTIN(ds_list_create);
QN_BUILTIN(ds_list_size);
QN_BUILTIN(ds_list_add);
QN_BUILTIN(ds_list_find_value);
QN_BUILTIN(point_direction);
QN_BUILTIN(point_distance);
QN_BUILTIN(lengthdir_x);
QN_BUILTIN(lengthdir_y);
QN_BUILTIN(random_range);
QN_BUILTIN(irandom);
QN_BUILTIN(min);
QN_BUILTIN(lerp);
QN_BUILTIN(merge_color);
QN_BUILTIN(sprite_get_texture);
QN_BUILTIN(draw_primitive_begin_texture);
QN_BUILTIN(draw_vertex_texture_color);
QN_BUILTIN(draw_primitive_end);
QN_VARIABLE(attachedInstance);
QN_VARIABLE(attachedInstanceOffsetX);
QN_VARIABLE(attachedInstanceOffsetY);
QN_VARIABLE(minimumPointDistance);
QN_VARIABLE(lifetime);
QN_VARIABLE(widthStart);
QN_VARIABLE(widthEnd);
QN_VARIABLE(widthCurve);
QN_VARIABLE(alphaStart);
QN_VARIABLE(alphaEnd);
QN_VARIABLE(alphaCurve);
QN_VARIABLE(colorStart);
QN_VARIABLE(colorEnd);
QN_VARIABLE(colorCurve);
QN_VARIABLE(forwardPosRandomRange);
QN_VARIABLE(perpendicularPosRandomRange);
QN_VARIABLE(spriteSegments);
QN_VARIABLE(points);
QN_VARIABLE(dir);
QN_VARIABLE(xtextStart);
QN_VARIABLE(xtextEnd);
QN_VARIABLE(creationTime);
QN_VARIABLE(x);
QN_VARIABLE(y);
QN_VARIABLE(sprite_index);
QN_VARIABLE(image_index);
QN_BUILTIN_VARIABLE(current_time);
QN_GLOBAL(TrailPoint);
QN_GLOBAL(AnimCurveEvaluate);
QN_GLOBAL(destroy_list);

constexpr double PR_TRIANGLELIST = 4;

void Inherited(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
}

// current_time / 1000 * 60: milliseconds as sixtieths of a second.
qn::Value Now(ZKObjectBase* self) {
    return qn::Mul(qn::Divide(qn::BuiltIn(self, bvar_current_time), 1000.0), 60.0);
}

double ListSize(ZKObjectBase* self, ZKObjectBase* other, const RValue& list) {
    qn::Value n;
    return RValue_ToReal(&qn::Call(builtin_ds_list_size, self, other, n, list));
}

qn::Value Direction(ZKObjectBase* self, ZKObjectBase* other, const qn::In& x1, const qn::In& y1, const qn::In& x2,
                    const qn::In& y2) {
    qn::Value d;
    qn::Call(builtin_point_direction, self, other, d, x1, y1, x2, y2);
    return d;
}

// (x, y) moved by length along dir.
void MoveAlong(ZKObjectBase* self, ZKObjectBase* other, qn::Value& x, qn::Value& y, const qn::In& length,
               const qn::In& dir) {
    qn::Value dx, dy;
    qn::Call(builtin_lengthdir_x, self, other, dx, length, dir);
    qn::Call(builtin_lengthdir_y, self, other, dy, length, dir);
    x = qn::Add(x, dx);
    y = qn::Add(y, dy);
}

// Shifts (px, py) by range × random_range(-1, 1) along dir; nothing is drawn for a range of 0.
void Scatter(ZKObjectBase* self, ZKObjectBase* other, qn::Value& px, qn::Value& py, const RValue& range,
             const qn::In& dir) {
    if (!qn::NotEqual(range, 0.0)) return;
    qn::Value r;
    qn::Call(builtin_random_range, self, other, r, -1.0, 1.0);
    MoveAlong(self, other, px, py, qn::Mul(range, r), dir);
}

QN_EVENT_FUNCTION(objTrail_Create_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    const struct {
        const qn::VariableLink& name;
        double value;
    } defaults[] = {
        {var_attachedInstance, qn::noone},    {var_attachedInstanceOffsetX, 0},       {var_attachedInstanceOffsetY, 0},
        {var_minimumPointDistance, 10},       {var_lifetime, 0},                      {var_widthStart, 2},
        {var_widthEnd, 2},                    {var_widthCurve, asset::curTrailBlend}, {var_alphaStart, 1},
        {var_alphaEnd, 1},                    {var_alphaCurve, asset::curTrailBlend}, {var_colorStart, qn::c_white},
        {var_colorEnd, qn::c_white},          {var_colorCurve, asset::curTrailBlend}, {var_forwardPosRandomRange, 0},
        {var_perpendicularPosRandomRange, 0}, {var_spriteSegments, 4},
    };
    for (const auto& d : defaults) qn::SetMember(self, d.name, d.value);
    frame.Line(19);  // points = ds_list_create();
    qn::Value list;
    qn::Call(builtin_ds_list_create, self, other, list);
    qn::SetMember(self, var_points, list);
    frame.Line(20);  // dir = 0;
    qn::SetMember(self, var_dir, 0.0);
}

// A new point at (px, py) on the trail clock, added to the points.
qn::Value AddPoint(ZKObjectBase* self, ZKObjectBase* other, const RValue& points, const qn::In& px, const qn::In& py) {
    qn::Value point, ignored;
    qn::New(qn::Global(global_TrailPoint), self, other, point, px, py, qn::Member(self, var_dir), Now(self));
    qn::Call(builtin_ds_list_add, self, other, ignored, points, point);
    return point;
}

// The head follows the attachment point; at most one point is sampled a step, however far it went.
QN_EVENT_FUNCTION(objTrail_Step_2) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    const qn::Value attached = qn::Member(self, var_attachedInstance);
    const qn::Value points = qn::Member(self, var_points);
    qn::Value exists;
    if (!qn::Truth(qn::Call(builtin_instance_exists, self, other, exists, attached))) {
        frame.Line(30);
        qn::Value ignored;
        if (ListSize(self, other, points) == 0) qn::Call(builtin_instance_destroy, self, other, ignored);
        return;
    }
    frame.Line(3);
    const qn::Value ax = qn::Add(qn::Member(attached, var_x), qn::Member(self, var_attachedInstanceOffsetX));
    const qn::Value ay = qn::Add(qn::Member(attached, var_y), qn::Member(self, var_attachedInstanceOffsetY));
    frame.Line(5);
    qn::SetMember(self, var_dir, Direction(self, other, qn::Member(self, var_x), qn::Member(self, var_y), ax, ay));
    frame.Line(6);
    // The first point stands where the head was, before it moves.
    if (ListSize(self, other, points) == 0)
        AddPoint(self, other, points, qn::Member(self, var_x), qn::Member(self, var_y));
    frame.Line(8);
    qn::SetMember(self, var_x, ax);
    qn::SetMember(self, var_y, ay);
    frame.Line(10);
    qn::Value newest, distance;
    qn::Call(builtin_ds_list_find_value, self, other, newest, points, ListSize(self, other, points) - 1);
    const qn::Value nx = qn::Member(newest, var_x), ny = qn::Member(newest, var_y);
    qn::Call(builtin_point_distance, self, other, distance, ax, ay, nx, ny);
    if (!qn::GreaterEqual(distance, qn::Member(self, var_minimumPointDistance))) return;
    frame.Line(12);
    // Both shifts are measured from the newest point to the unshifted head.
    const qn::Value forward = Direction(self, other, nx, ny, ax, ay);
    qn::Value px = ax.Copy(), py = ay.Copy();
    Scatter(self, other, px, py, qn::Member(self, var_forwardPosRandomRange), forward);
    frame.Line(17);
    Scatter(self, other, px, py, qn::Member(self, var_perpendicularPosRandomRange), qn::Add(forward, 90.0));
    frame.Line(22);
    const qn::Value point = AddPoint(self, other, points, px, py);
    frame.Line(23);
    // A random column of the texture, one spriteSegments-th of its width.
    const qn::Value segments = qn::Member(self, var_spriteSegments);
    qn::Value k;
    qn::Call(builtin_irandom, self, other, k, qn::Sub(segments, 1.0));
    const qn::Value column = qn::Divide(1.0, segments);
    qn::SetMember(point, var_xtextStart, qn::Mul(k, column));
    qn::SetMember(point, var_xtextEnd, qn::Mul(qn::Add(k, 1.0), column));
}

// The trail's look, read once a draw: nothing the draw calls writes it.
struct Look {
    qn::Value lifetime, widthStart, widthEnd, widthCurve, alphaStart, alphaEnd, alphaCurve, colorStart, colorEnd,
        colorCurve;
    bool oneColour;
};

Look ReadLook(ZKObjectBase* self) {
    Look k{qn::Member(self, var_lifetime),   qn::Member(self, var_widthStart), qn::Member(self, var_widthEnd),
           qn::Member(self, var_widthCurve), qn::Member(self, var_alphaStart), qn::Member(self, var_alphaEnd),
           qn::Member(self, var_alphaCurve), qn::Member(self, var_colorStart), qn::Member(self, var_colorEnd),
           qn::Member(self, var_colorCurve), false};
    k.oneColour = qn::Equal(k.colorStart, k.colorEnd);
    return k;
}

// What the draw works out for one point: its age, look and the two vertices across it, and the
// column of the texture its segment shows.
struct Section {
    qn::Value age, colour, alpha, leftX, leftY, rightX, rightY, u0, u1;
};

// The curve's channel 0 at t, as the blend amount between two values.
qn::Value Blend(ZKObjectBase* self, ZKObjectBase* other, const RValue& start, const RValue& end, const RValue& curve,
                const RValue& t) {
    qn::Value f, v;
    qn::CallMethod(qn::Global(global_AnimCurveEvaluate), self, other, f, curve, 0.0, t);
    qn::Call(builtin_lerp, self, other, v, start, end, f);
    return v;
}

// The vertices half a width to either side of (px, py), across dir: left at dir + 90.
void Across(ZKObjectBase* self, ZKObjectBase* other, Section& s, const RValue& px, const RValue& py,
            const qn::In& width, const RValue& dir) {
    const qn::Value half = qn::Mul(width, 0.5);
    s.leftX = qn::Value::CopyOf(px);
    s.leftY = qn::Value::CopyOf(py);
    MoveAlong(self, other, s.leftX, s.leftY, half, qn::Add(dir, 90.0));
    s.rightX = qn::Value::CopyOf(px);
    s.rightY = qn::Value::CopyOf(py);
    MoveAlong(self, other, s.rightX, s.rightY, half, qn::Sub(dir, 90.0));
}

// A point's age on the clock read for it, then its t, width, alpha, colour and vertices.
Section Shape(ZKObjectBase* self, ZKObjectBase* other, const RValue& point, const Look& look) {
    Section s;
    s.age = qn::Sub(Now(self), qn::Member(point, var_creationTime));
    qn::Value t;
    qn::Call(builtin_min, self, other, t, qn::Divide(s.age, look.lifetime), 1.0);
    const qn::Value width = Blend(self, other, look.widthStart, look.widthEnd, look.widthCurve, t);
    s.alpha = Blend(self, other, look.alphaStart, look.alphaEnd, look.alphaCurve, t);
    if (look.oneColour) {
        s.colour = look.colorStart.Copy();
    } else {
        qn::Value f;
        qn::CallMethod(qn::Global(global_AnimCurveEvaluate), self, other, f, look.colorCurve, 0.0, t);
        qn::Call(builtin_merge_color, self, other, s.colour, look.colorStart, look.colorEnd, f);
    }
    Across(self, other, s, qn::Member(point, var_x), qn::Member(point, var_y), width, qn::Member(point, var_dir));
    s.u0 = qn::Member(point, var_xtextStart);
    s.u1 = qn::Member(point, var_xtextEnd);
    return s;
}

void Vertex(ZKObjectBase* self, ZKObjectBase* other, const RValue& vx, const RValue& vy, const RValue& u, double v,
            const Section& look) {
    qn::Value ignored;
    qn::Call(builtin_draw_vertex_texture_color, self, other, ignored, vx, vy, u, v, look.colour, look.alpha);
}

// The two triangles from a's cross-section to b's: u runs over a's column along the segment.
void Segment(ZKObjectBase* self, ZKObjectBase* other, const Section& a, const Section& b) {
    Vertex(self, other, a.leftX, a.leftY, a.u0, 0, a);
    Vertex(self, other, a.rightX, a.rightY, a.u0, 1, a);
    Vertex(self, other, b.leftX, b.leftY, a.u1, 0, b);
    Vertex(self, other, a.rightX, a.rightY, a.u0, 1, a);
    Vertex(self, other, b.rightX, b.rightY, a.u1, 1, b);
    Vertex(self, other, b.leftX, b.leftY, a.u1, 0, b);
}

// Oldest point to head; a point stays while the next one has not expired, the newest while its own
// age is below the lifetime.
QN_EVENT_FUNCTION(objTrail_Draw_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    const qn::Value points = qn::Member(self, var_points);
    const double count = ListSize(self, other, points);
    if (count == 0) return;
    frame.Line(3);
    qn::Value texture, keep, ignored;
    qn::Call(builtin_sprite_get_texture, self, other, texture, qn::Member(self, var_sprite_index),
             qn::Member(self, var_image_index));
    qn::Call(builtin_draw_primitive_begin_texture, self, other, ignored, PR_TRIANGLELIST, texture);
    frame.Line(4);
    qn::Call(builtin_ds_list_create, self, other, keep);
    frame.Line(5);
    const Look look = ReadLook(self);
    qn::Value a;
    qn::Call(builtin_ds_list_find_value, self, other, a, points, 0.0);
    Section sa = Shape(self, other, a, look);
    // Nothing below adds to or takes from the points: their count holds for the whole walk.
    for (double i = 1; i < count; ++i) {
        frame.Line(8);
        qn::Value b;
        qn::Call(builtin_ds_list_find_value, self, other, b, points, i);
        Section sb = Shape(self, other, b, look);
        if (qn::LessEqual(sb.age, look.lifetime)) qn::Call(builtin_ds_list_add, self, other, ignored, keep, a);
        frame.Line(11);
        Segment(self, other, sa, sb);
        a = std::move(b);
        sa = std::move(sb);
    }
    frame.Line(20);
    // The head takes the start values, no curve.
    Section head;
    head.colour = look.colorStart.Copy();
    head.alpha = look.alphaStart.Copy();
    Across(self, other, head, qn::Member(self, var_x), qn::Member(self, var_y), look.widthStart,
           qn::Member(self, var_dir));
    Segment(self, other, sa, head);
    frame.Line(28);
    if (qn::Less(sa.age, look.lifetime)) qn::Call(builtin_ds_list_add, self, other, ignored, keep, a);
    frame.Line(29);  // draw_primitive_end();
    qn::Call(builtin_draw_primitive_end, self, other, ignored);
    frame.Line(30);
    qn::CallMethod(qn::Global(global_destroy_list), self, other, ignored, points);
    qn::SetMember(self, var_points, keep);
}

QN_EVENT_FUNCTION(objTrail_CleanUp_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // points = destroy_list(points);
    qn::Value none;
    qn::CallMethod(qn::Global(global_destroy_list), self, other, none, qn::Member(self, var_points));
    qn::SetMember(self, var_points, none);
}

}  // namespace obj_trail
