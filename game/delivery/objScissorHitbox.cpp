// objScissorHitbox: the invisible blade of a scissors car, which places it every end step and names
// itself in `car`. It keeps its mask 35 pixels wide whatever its sprite's size, and sorts by y.
#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_scissor_hitbox {

QN_BUILTIN(event_inherited);
QN_BUILTIN(sprite_get_width);
QN_VARIABLE(car);
QN_VARIABLE(visible);
QN_VARIABLE(sprite_index);
QN_VARIABLE(image_xscale);
QN_VARIABLE(image_yscale);
QN_VARIABLE(depth);
QN_VARIABLE(y);

constexpr double BLADE_WIDTH = 35;

void Inherited(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
}

QN_EVENT_FUNCTION(objScissorHitbox_Create_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // car = undefined; visible = false;
    qn::SetMember(self, var_car, qn::Undefined());
    qn::SetMember(self, var_visible, qn::Value::Bool(false));
}

QN_EVENT_FUNCTION(objScissorHitbox_Step_2) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    qn::Value width;
    qn::Call(builtin_sprite_get_width, self, other, width, qn::Member(self, var_sprite_index));
    const qn::Value scale = qn::Divide(BLADE_WIDTH, width);
    qn::SetMember(self, var_image_xscale, scale);
    qn::SetMember(self, var_image_yscale, scale);
    frame.Line(4);  // depth = -y;
    qn::SetMember(self, var_depth, qn::Sub(0.0, qn::Member(self, var_y)));
}

}  // namespace obj_scissor_hitbox
