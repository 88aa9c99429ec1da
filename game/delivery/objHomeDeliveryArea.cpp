// objHomeDeliveryArea: a rotated rectangle over a home's yard where the home takes its package. The
// home places it (one corner at x, y; the sides image_xscale and image_yscale long, turned by
// image_angle) and tests packages against its mask; the area only shows where to deliver: while
// deliveries count and its home still waits, an orange dashed outline with a dark rim runs round
// it. It switches its drawing off while it lies outside the view; its mask keeps working.
#include "game/delivery/Run_Support.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_home_delivery_area {

using namespace run_support;

QN_BUILTIN(event_inherited);
QN_BUILTIN(instance_exists);
QN_BUILTIN(rectangle_in_rectangle);
QN_BUILTIN(camera_get_view_x);
QN_BUILTIN(camera_get_view_y);
QN_BUILTIN(camera_get_view_width);
QN_BUILTIN(camera_get_view_height);
QN_BUILTIN(lengthdir_x);
QN_BUILTIN(lengthdir_y);
QN_VARIABLE(home);
QN_VARIABLE(delivered);
QN_VARIABLE(state);
QN_VARIABLE(x);
QN_VARIABLE(y);
QN_VARIABLE(image_xscale);
QN_VARIABLE(image_yscale);
QN_VARIABLE(image_angle);
QN_VARIABLE(bbox_left);
QN_VARIABLE(bbox_top);
QN_VARIABLE(bbox_right);
QN_VARIABLE(bbox_bottom);
QN_VARIABLE(visible);
QN_BUILTIN_VARIABLE(view_camera);
QN_BUILTIN_VARIABLE(current_time);
QN_GLOBAL(Run);
QN_GLOBAL(DrawDashedSpriteLine);

constexpr double LINE_COLOUR = 0x3088f8, SHADOW_COLOUR = 0x252426;
// The dashes travel one pixel every 20 ms and repeat every 20 pixels; each shadow dash reaches a
// pixel past its line dash at both ends and on both sides.
constexpr double PHASE_MS = 20, PATTERN = 20;
constexpr double LINE_DASH = 10, LINE_GAP = 10, LINE_WIDTH = 2;
constexpr double SHADOW_DASH = 12, SHADOW_GAP = 8, SHADOW_WIDTH = 4;

void Inherited(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
}

QN_EVENT_FUNCTION(objHomeDeliveryArea_Create_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // home = noone;
    qn::SetMember(self, var_home, qn::noone);
}

// visible = rectangle_in_rectangle(bbox_left, bbox_top, bbox_right, bbox_bottom, the view): drawn
// while at least partly in view.
QN_EVENT_FUNCTION(objHomeDeliveryArea_Step_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    const qn::Value cam = qn::BuiltIn(self, bvar_view_camera, 0);
    qn::Value vx, vy, vw, vh, overlap;
    qn::Call(builtin_camera_get_view_x, self, other, vx, cam);
    qn::Call(builtin_camera_get_view_y, self, other, vy, cam);
    qn::Call(builtin_camera_get_view_width, self, other, vw, cam);
    qn::Call(builtin_camera_get_view_height, self, other, vh, cam);
    frame.Line(7);
    qn::Call(builtin_rectangle_in_rectangle, self, other, overlap, qn::Member(self, var_bbox_left),
             qn::Member(self, var_bbox_top), qn::Member(self, var_bbox_right), qn::Member(self, var_bbox_bottom), vx, vy,
             qn::Add(vx, vw), qn::Add(vy, vh));
    qn::SetMember(self, var_visible, overlap);
}

struct Point {
    qn::Value x, y;
};

// p moved by length along dir.
Point Moved(ZKObjectBase* self, ZKObjectBase* other, const Point& p, const qn::In& length, const qn::In& dir) {
    qn::Value dx, dy;
    qn::Call(builtin_lengthdir_x, self, other, dx, length, dir);
    qn::Call(builtin_lengthdir_y, self, other, dy, length, dir);
    return {qn::Add(p.x, dx), qn::Add(p.y, dy)};
}

// Only while its home is there and waits, and deliveries count.
bool ShowsOutline(ZKObjectBase* self, ZKObjectBase* other) {
    const qn::Value home = qn::Member(self, var_home);
    qn::Value exists;
    if (!qn::Truth(qn::Call(builtin_instance_exists, self, other, exists, home))) return false;
    if (!qn::Equal(qn::Member(qn::Global(global_Run), var_state), double(RUN_DELIVERING))) return false;
    return !qn::Truth(qn::Member(home, var_delivered));
}

QN_EVENT_FUNCTION(objHomeDeliveryArea_Draw_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    if (!ShowsOutline(self, other)) return;
    frame.Line(4);
    const qn::Value angle = qn::Member(self, var_image_angle), down = qn::Sub(angle, 90.0);
    const Point p1{qn::Member(self, var_x), qn::Member(self, var_y)};
    const Point p2 = Moved(self, other, p1, qn::Member(self, var_image_xscale), angle);
    const Point p3 = Moved(self, other, p2, qn::Member(self, var_image_yscale), down);
    const Point p4 = Moved(self, other, p1, qn::Member(self, var_image_yscale), down);
    frame.Line(9);
    const qn::Value phase = qn::Mod(qn::Divide(qn::BuiltIn(self, bvar_current_time), PHASE_MS), PATTERN);
    const qn::Value shadowPhase = qn::Sub(phase, 1.0);
    const Point* sides[4][2] = {{&p1, &p2}, {&p2, &p3}, {&p3, &p4}, {&p4, &p1}};
    const qn::Value dashed = qn::Global(global_DrawDashedSpriteLine);
    for (const auto& side : sides) {
        frame.Line(11);
        qn::Value ignored;
        const Point &from = *side[0], &to = *side[1];
        qn::CallMethod(dashed, self, other, ignored, from.x, from.y, to.x, to.y, shadowPhase, SHADOW_DASH, SHADOW_GAP,
                       SHADOW_WIDTH, SHADOW_COLOUR, 1.0);
        frame.Line(12);
        qn::CallMethod(dashed, self, other, ignored, from.x, from.y, to.x, to.y, phase, LINE_DASH, LINE_GAP, LINE_WIDTH,
                       LINE_COLOUR, 1.0);
    }
}

}  // namespace obj_home_delivery_area
