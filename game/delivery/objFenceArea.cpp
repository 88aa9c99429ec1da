// objFenceArea: a fenced rectangle of the town, given by its centre, size and turn. Initialize lays
// the outline out as lines of Vec points (top, right, bottom, left, clockwise on screen from the
// top-left corner), cuts a gap into two opposite sides when asked, turns the outline about the
// centre and fences it; then the invisible instance itself becomes the overlap mask the town
// generator tests against: its 1 x 1 sprite scaled to the area plus a margin and turned with it.
// The area owns its fences and destroys them in its clean-up.
#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_fence_area {

QN_BUILTIN(event_inherited);
QN_BUILTIN(irandom);
QN_BUILTIN(irandom_range);
QN_BUILTIN(choose);
QN_BUILTIN(point_distance);
QN_BUILTIN(point_direction);
QN_BUILTIN(lengthdir_x);
QN_BUILTIN(lengthdir_y);
QN_BUILTIN(array_insert);
QN_BUILTIN(array_push);
QN_BUILTIN(point_in_rectangle);
QN_VARIABLE(visible);
QN_VARIABLE(width);
QN_VARIABLE(height);
QN_VARIABLE(angle);
QN_VARIABLE(lines);
QN_VARIABLE(fences);
QN_VARIABLE(Initialize);
QN_VARIABLE(IsFullyInRectangle);
QN_VARIABLE(xx);
QN_VARIABLE(yy);
QN_VARIABLE(x1);
QN_VARIABLE(y1);
QN_VARIABLE(x2);
QN_VARIABLE(y2);
QN_VARIABLE(x);
QN_VARIABLE(y);
QN_VARIABLE(image_xscale);
QN_VARIABLE(image_yscale);
QN_VARIABLE(image_angle);
QN_GLOBAL(Vec);
QN_GLOBAL(CreateFence);
QN_GLOBAL(destroy_instance);

constexpr double GAP_MIN = 80, GAP_MAX = 120;  // pixels
constexpr double GAP_INSET = 20;               // the least fence left at either end of a cut side
constexpr double MASK_MARGIN = -50;            // negative: the mask reaches beyond the fence

void Inherited(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
}

qn::Value NewVec(ZKObjectBase* self, ZKObjectBase* other, const qn::In& x, const qn::In& y) {
    qn::Value v;
    qn::New(qn::Global(global_Vec), self, other, v, x, y);
    return v;
}

qn::Value LengthDir(ZKObjectBase* self, ZKObjectBase* other, const qn::BuiltinLink& axis, const qn::In& length,
                    const qn::In& dir) {
    qn::Value v;
    qn::Call(axis, self, other, v, length, dir);
    return v;
}

// [new Vec(ax, ay), new Vec(bx, by)]
qn::Value NewLine(ZKObjectBase* self, ZKObjectBase* other, const qn::In& ax, const qn::In& ay, const qn::In& bx,
                  const qn::In& by) {
    const qn::Value a = NewVec(self, other, ax, ay), b = NewVec(self, other, bx, by);
    return qn::NewArray(self, other, a, b);
}

// One side cut in two around a gap of 80 to 120 pixels: its end point moves back to where the gap
// begins, and a new line from the gap's end to the old end point goes in right after it. A side too
// short for the insets gives irandom_range its bounds the wrong way round, which it takes as given.
void CutGap(ZKObjectBase* self, ZKObjectBase* other, const RValue& lines, int32_t index) {
    const qn::Value line = qn::Element(lines, index);
    const qn::Value s = qn::Element(line, 0), e = qn::Element(line, 1);
    const qn::Value sx = qn::Member(s, var_xx), sy = qn::Member(s, var_yy);
    const qn::Value ex = qn::Member(e, var_xx), ey = qn::Member(e, var_yy);
    qn::Value length, dir, gapWidth, gapStart;
    qn::Call(builtin_point_distance, self, other, length, sx, sy, ex, ey);
    qn::Call(builtin_point_direction, self, other, dir, sx, sy, ex, ey);
    qn::Call(builtin_irandom_range, self, other, gapWidth, GAP_MIN, GAP_MAX);
    qn::Call(builtin_irandom_range, self, other, gapStart, GAP_INSET,
             qn::Sub(qn::Sub(length, GAP_INSET), gapWidth));
    const qn::Value gapEnd = qn::Add(gapStart, gapWidth);
    qn::SetMember(e, var_xx, qn::Add(sx, LengthDir(self, other, builtin_lengthdir_x, gapStart, dir)));
    qn::SetMember(e, var_yy, qn::Add(sy, LengthDir(self, other, builtin_lengthdir_y, gapStart, dir)));
    const qn::Value rest = NewLine(self, other, qn::Add(sx, LengthDir(self, other, builtin_lengthdir_x, gapEnd, dir)),
                                   qn::Add(sy, LengthDir(self, other, builtin_lengthdir_y, gapEnd, dir)), ex, ey);
    qn::Value ignored;
    qn::Call(builtin_array_insert, self, other, ignored, lines, double(index + 1), rest);
}

// P moved to the same distance from the centre at its direction turned by angle.
void TurnPoint(ZKObjectBase* self, ZKObjectBase* other, const RValue& p, const RValue& cx, const RValue& cy,
               const RValue& angle) {
    const qn::Value px = qn::Member(p, var_xx), py = qn::Member(p, var_yy);
    qn::Value distance, dir;
    qn::Call(builtin_point_distance, self, other, distance, cx, cy, px, py);
    qn::Call(builtin_point_direction, self, other, dir, cx, cy, px, py);
    const qn::Value turned = qn::Add(dir, angle);
    qn::SetMember(p, var_xx, qn::Add(cx, LengthDir(self, other, builtin_lengthdir_x, distance, turned)));
    qn::SetMember(p, var_yy, qn::Add(cy, LengthDir(self, other, builtin_lengthdir_y, distance, turned)));
}

// Initialize(x, y, width, height, angle, withGaps): (x, y) is the centre, where the instance still
// stands until the end moves it onto the mask's corner.
QN_NAMED_SCRIPT_FUNCTION(Initialize, anon_qnl_Object_objFenceArea_Create_0_318204_qnl_Object_objFenceArea_Create_0) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    const RValue &cx = arg[0], &cy = arg[1], &width = arg[2], &height = arg[3], &angle = arg[4];
    const bool withGaps = qn::Truth(arg[5]);
    frame.Line(2);  // self.width = width; self.height = height; self.angle = angle;
    qn::SetMember(self, var_width, width);
    qn::SetMember(self, var_height, height);
    qn::SetMember(self, var_angle, angle);
    frame.Line(5);
    const qn::Value halfWidth = qn::Divide(width, 2.0), halfHeight = qn::Divide(height, 2.0);
    const qn::Value left = qn::Sub(cx, halfWidth), top = qn::Sub(cy, halfHeight);
    const qn::Value right = qn::Add(cx, halfWidth), bottom = qn::Add(cy, halfHeight);
    frame.Line(9);
    // Every point a Vec of its own, so moving the end of one line leaves the next one's start.
    const qn::Value sides[4] = {NewLine(self, other, left, top, right, top), NewLine(self, other, right, top, right, bottom),
                                NewLine(self, other, right, bottom, left, bottom),
                                NewLine(self, other, left, bottom, left, top)};
    qn::SetMember(self, var_lines, qn::NewArray(self, other, sides[0], sides[1], sides[2], sides[3]));
    const qn::Value lines = qn::Member(self, var_lines);
    if (withGaps) {
        frame.Line(15);
        qn::Value first;
        qn::Call(builtin_irandom, self, other, first, double(qn::ArrayLength(lines) - 1));
        const int32_t firstSide = qn::Index(first), secondSide = (firstSide + 2) % 4;
        frame.Line(17);
        CutGap(self, other, lines, firstSide);
        // The opposite side: where the first cut's new line has pushed it, when that came before it.
        frame.Line(18);
        CutGap(self, other, lines, secondSide + (firstSide < secondSide ? 1 : 0));
    }
    frame.Line(30);
    const int32_t count = qn::ArrayLength(lines);
    for (int32_t i = 0; i < count; ++i) {
        const qn::Value line = qn::Element(lines, i);
        for (int32_t end = 0; end < 2; ++end) TurnPoint(self, other, qn::Element(line, end), cx, cy, angle);
    }
    frame.Line(40);
    qn::Value phase;
    qn::Call(builtin_choose, self, other, phase, 0.0, 1.0);
    frame.Line(41);
    const qn::Value fences = qn::Member(self, var_fences);
    const qn::Value createFence = qn::Global(global_CreateFence);
    for (int32_t i = 0; i < count; ++i) {
        // With gaps every other line is fenced, the phase saying which half.
        if (withGaps && qn::NotEqual(qn::Mod(qn::Add(double(i), phase), 2.0), 0.0)) continue;
        frame.Line(43);
        const qn::Value line = qn::Element(lines, i);
        const qn::Value a = qn::Element(line, 0), b = qn::Element(line, 1);
        qn::Value fence, ignored;
        qn::CallMethod(createFence, self, other, fence, qn::Member(a, var_xx), qn::Member(a, var_yy),
                       qn::Member(b, var_xx), qn::Member(b, var_yy));
        qn::Call(builtin_array_push, self, other, ignored, fences, fence);
    }
    frame.Line(47);
    const qn::Value corner = qn::Element(qn::Element(lines, 0), 0);
    const qn::Value toCorner = qn::Sub(angle, 45.0);
    qn::SetMember(self, var_x,
                  qn::Add(qn::Member(corner, var_xx), LengthDir(self, other, builtin_lengthdir_x, MASK_MARGIN, toCorner)));
    qn::SetMember(self, var_y,
                  qn::Add(qn::Member(corner, var_yy), LengthDir(self, other, builtin_lengthdir_y, MASK_MARGIN, toCorner)));
    frame.Line(49);
    qn::SetMember(self, var_image_xscale, qn::Sub(width, 2 * MASK_MARGIN));
    qn::SetMember(self, var_image_yscale, qn::Sub(height, 2 * MASK_MARGIN));
    qn::SetMember(self, var_image_angle, angle);
    return result;
}

// IsFullyInRectangle(left, top, right, bottom): both ends of every fence inside, bounds included;
// gaps play no part, and an area without fences is inside anything.
QN_NAMED_VALUE_SCRIPT_FUNCTION(IsFullyInRectangle, anon_qnl_Object_objFenceArea_Create_0_1540205_qnl_Object_objFenceArea_Create_0) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    const qn::Value fences = qn::Member(self, var_fences);
    const int32_t count = qn::ArrayLength(fences);
    for (int32_t i = 0; i < count; ++i) {
        frame.Line(4);
        const qn::Value fence = qn::Element(fences, i);
        for (const auto* end : {&var_x1, &var_x2}) {
            const qn::VariableLink& yEnd = end == &var_x1 ? var_y1 : var_y2;
            qn::Value inside;
            qn::Call(builtin_point_in_rectangle, self, other, inside, qn::Member(fence, *end), qn::Member(fence, yEnd),
                     arg[0], arg[1], arg[2], arg[3]);
            if (!qn::Truth(inside)) return qn::Value::Bool(false);
        }
    }
    return qn::Value::Bool(true);
}

QN_EVENT_FUNCTION(objFenceArea_Create_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // visible = false;
    qn::SetMember(self, var_visible, qn::Value::Bool(false));
    frame.Line(3);  // width = undefined; height = undefined; angle = undefined;
    qn::SetMember(self, var_width, qn::Undefined());
    qn::SetMember(self, var_height, qn::Undefined());
    qn::SetMember(self, var_angle, qn::Undefined());
    frame.Line(6);
    qn::SetMember(self, var_lines, qn::NewArray(self, other));
    qn::SetMember(self, var_fences, qn::NewArray(self, other));
    frame.Line(8);
    qn::SetMember(
        self, var_Initialize,
        qn::MethodValue(Initialize, self));
    qn::SetMember(
        self, var_IsFullyInRectangle,
        qn::MethodValue(IsFullyInRectangle,
                        self));
}

// for (var i = 0, n = array_length(fences); i < n; i++) fences[i] = destroy_instance(fences[i]);
QN_EVENT_FUNCTION(objFenceArea_CleanUp_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    const qn::Value fences = qn::Member(self, var_fences);
    const int32_t count = qn::ArrayLength(fences);
    const qn::Value destroy = qn::Global(global_destroy_instance);
    for (int32_t i = 0; i < count; ++i) {
        frame.Line(3);
        qn::Value gone;
        qn::CallMethod(destroy, self, other, gone, qn::Element(fences, i));
        qn::SetMember(self, var_fences, gone, i);
    }
}

}  // namespace obj_fence_area
