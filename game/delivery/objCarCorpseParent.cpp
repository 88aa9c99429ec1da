// objCarCorpseParent, objCarCorpseLight, objCarCorpseHeavy: the wrecks a destroyed enemy car
// leaves. A wreck is a physics body turned to a random angle and drawn as a stack with its shadow
// 2 pixels right and down; the car that leaves it gives it its own motion and angle right after.
// Nothing ends a wreck. The two kinds differ only in their data (sprite, shape, body) and carry
// the parent's two events again statement for statement, so each event of a wreck does its work
// twice (the second angle wins; the stack is drawn twice, its shadow showing darker than a car's).
#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_car_corpse {

QN_BUILTIN(event_inherited);
QN_BUILTIN(random);
QN_VARIABLE(phy_rotation);
QN_VARIABLE(id);
QN_GLOBAL(DrawSelfStacked);

constexpr double SHADOW_OFFSET = 2;

// event_inherited(); phy_rotation = random(360);
void Create(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value ignored, angle;
    qn::Call(builtin_event_inherited, self, other, ignored);
    qn::Call(builtin_random, self, other, angle, 360.0);
    qn::SetMember(self, var_phy_rotation, angle);
}

// event_inherited(); DrawSelfStacked(id, 2, 2, undefined);
void Draw(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
    qn::CallMethod(qn::Global(global_DrawSelfStacked), self, other, ignored, qn::Member(self, var_id), SHADOW_OFFSET,
                   SHADOW_OFFSET, qn::Undefined());
}

}  // namespace obj_car_corpse

#define QN_WRECK_EVENTS(object)                        \
    QN_EVENT_FUNCTION(object##_Create_0) {             \
        qn::Frame frame(__func__, self);               \
        obj_car_corpse::Create(self, other);           \
    }                                                  \
    QN_EVENT_FUNCTION(object##_Draw_0) {               \
        qn::Frame frame(__func__, self);               \
        obj_car_corpse::Draw(self, other);             \
    }

QN_WRECK_EVENTS(objCarCorpseParent)
QN_WRECK_EVENTS(objCarCorpseLight)
QN_WRECK_EVENTS(objCarCorpseHeavy)

#undef QN_WRECK_EVENTS
