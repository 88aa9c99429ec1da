// objRock: a rock standing in the town, drawn as a stack with a short shadow. No script places
// rocks; a room may.
#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_rock {

QN_BUILTIN(event_inherited);
QN_VARIABLE(id);
QN_GLOBAL(DrawSelfStacked);

constexpr double SHADOW_OFFSET = 2;

// DrawSelfStacked(id, 2, 2);
QN_EVENT_FUNCTION(objRock_Draw_0) {
    qn::Frame frame(__func__, self);
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
    frame.Line(2);  // DrawSelfStacked(id, 2, 2);
    qn::CallMethod(qn::Global(global_DrawSelfStacked), self, other, ignored, qn::Member(self, var_id), SHADOW_OFFSET,
                   SHADOW_OFFSET, qn::Undefined());
}

}  // namespace obj_rock
