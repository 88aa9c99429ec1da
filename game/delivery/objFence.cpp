// objFence: one straight fence piece, made by CreateFence (scrFence). The instance stands at the
// start point and never turns or stretches itself: the drawn stack is stretched along x to the
// piece's length and turned to its direction in the draw call alone, so the body's edge, which
// is laid in the body's own coordinates, keeps the room angle of the piece.
#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_fence {

QN_BUILTIN(event_inherited);
QN_BUILTIN(point_direction);
QN_BUILTIN(point_distance);
QN_VARIABLE(x1);
QN_VARIABLE(y1);
QN_VARIABLE(x2);
QN_VARIABLE(y2);
QN_VARIABLE(angle);
QN_VARIABLE(scale);
QN_VARIABLE(Initialize);
QN_VARIABLE(sprite_width);
QN_VARIABLE(sprite_index);
QN_VARIABLE(x);
QN_VARIABLE(y);
QN_VARIABLE(image_blend);
QN_VARIABLE(image_alpha);
QN_GLOBAL(DrawSpriteStacked);

constexpr double ANGLE_STEP = 1;  // fences run at any angle: a coarser step would show as a kink

void Inherited(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
}

// Initialize(x1, y1, x2, y2): sprite_width is read while image_xscale is still 1, so the scale
// makes the sprite exactly as long as the piece.
QN_NAMED_SCRIPT_FUNCTION(Initialize, anon_qnl_Object_objFence_Create_0_212201_qnl_Object_objFence_Create_0) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);  // self.x1 = x1; self.y1 = y1; self.x2 = x2; self.y2 = y2;
    qn::SetMember(self, var_x1, arg[0]);
    qn::SetMember(self, var_y1, arg[1]);
    qn::SetMember(self, var_x2, arg[2]);
    qn::SetMember(self, var_y2, arg[3]);
    frame.Line(7);  // angle = point_direction(x1, y1, x2, y2);
    qn::Value angle, length;
    qn::Call(builtin_point_direction, self, other, angle, arg[0], arg[1], arg[2], arg[3]);
    qn::SetMember(self, var_angle, angle);
    frame.Line(8);
    qn::Call(builtin_point_distance, self, other, length, arg[0], arg[1], arg[2], arg[3]);
    qn::SetMember(self, var_scale, qn::Divide(length, qn::Member(self, var_sprite_width)));
    return result;
}

QN_EVENT_FUNCTION(objFence_Create_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    for (const qn::VariableLink* v : {&var_x1, &var_y1, &var_x2, &var_y2, &var_angle, &var_scale})
        qn::SetMember(self, *v, qn::Undefined());
    frame.Line(9);
    qn::SetMember(self, var_Initialize,
                  qn::MethodValue(Initialize,
                                  self));
}

// DrawSpriteStacked(sprite_index, x, y, scale, 1, angle, image_blend, image_alpha, 0, 0, 1);
QN_EVENT_FUNCTION(objFence_Draw_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // DrawSpriteStacked(sprite_index, x, y, scale, 1, angle, image_blend, image_alpha, 0, 0, 1);
    qn::Value ignored;
    qn::CallMethod(qn::Global(global_DrawSpriteStacked), self, other, ignored, qn::Member(self, var_sprite_index),
                   qn::Member(self, var_x), qn::Member(self, var_y), qn::Member(self, var_scale), 1.0,
                   qn::Member(self, var_angle), qn::Member(self, var_image_blend), qn::Member(self, var_image_alpha),
                   0.0, 0.0, ANGLE_STEP);
}

}  // namespace obj_fence
