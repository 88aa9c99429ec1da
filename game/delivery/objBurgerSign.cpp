// objBurgerSign: the sign each restaurant puts above itself. It turns a degree a step, never
// wrapped; the stack's angle step shows the turn in jumps of 5 degrees.
#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_burger_sign {

QN_BUILTIN(event_inherited);
QN_VARIABLE(id);
QN_VARIABLE(image_angle);
QN_GLOBAL(DrawSelfStacked);

constexpr double TURN_PER_STEP = 1;  // degrees
constexpr double SHADOW_OFFSET = 2;

void Inherited(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
}

QN_EVENT_FUNCTION(objBurgerSign_Step_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // image_angle = image_angle + 1;
    qn::SetMember(self, var_image_angle, qn::Add(qn::Member(self, var_image_angle), TURN_PER_STEP));
}

QN_EVENT_FUNCTION(objBurgerSign_Draw_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // DrawSelfStacked(id, 2, 2);
    qn::Value ignored;
    qn::CallMethod(qn::Global(global_DrawSelfStacked), self, other, ignored, qn::Member(self, var_id), SHADOW_OFFSET,
                   SHADOW_OFFSET, qn::Undefined());
}

}  // namespace obj_burger_sign
