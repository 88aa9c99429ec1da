// objBigRock: the rocks the town generator scatters between the yards. Each picks a height of 3
// to 8 and the turn of its physics body when it is made, so both come from the generator's seeded
// stream. It is drawn with the camera's rise raised by its height: taller rocks stand taller and
// throw their shadow farther.
#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_big_rock {

QN_BUILTIN(event_inherited);
QN_BUILTIN(irandom_range);
QN_BUILTIN(random);
QN_VARIABLE(height);
QN_VARIABLE(id);
QN_VARIABLE(verAngle);
QN_VARIABLE(phy_rotation);
QN_GLOBAL(Cam);
QN_GLOBAL(DrawSelfStacked);

constexpr double LOWEST = 3, HIGHEST = 8;
constexpr double FULL_TURN = 360;

void Inherited(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
}

// height = irandom_range(3, 8); phy_rotation = random(360);
QN_EVENT_FUNCTION(objBigRock_Create_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // height = irandom_range(3, 8);
    qn::Value height, turn;
    qn::Call(builtin_irandom_range, self, other, height, LOWEST, HIGHEST);
    qn::SetMember(self, var_height, height);
    frame.Line(3);  // phy_rotation = random(360);
    qn::Call(builtin_random, self, other, turn, FULL_TURN);
    qn::SetMember(self, var_phy_rotation, turn);
}

// Cam.verAngle += height; DrawSelfStacked(id, height * 2, height * 2); Cam.verAngle -= height;
QN_EVENT_FUNCTION(objBigRock_Draw_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // Cam.verAngle = Cam.verAngle + height;
    const qn::Value height = qn::Member(self, var_height);
    qn::SetMember(qn::Global(global_Cam), var_verAngle, qn::Add(qn::Member(qn::Global(global_Cam), var_verAngle), height));
    frame.Line(3);
    const qn::Value shadow = qn::Mul(height, 2.0);
    qn::Value ignored;
    qn::CallMethod(qn::Global(global_DrawSelfStacked), self, other, ignored, qn::Member(self, var_id), shadow, shadow,
                   qn::Undefined());
    frame.Line(4);
    qn::SetMember(qn::Global(global_Cam), var_verAngle, qn::Sub(qn::Member(qn::Global(global_Cam), var_verAngle), height));
}

}  // namespace obj_big_rock
