// scrFence: making fences. CreateFence lays one fence piece between two points and gives it a
// static physics edge along the same piece; GenerateFenceArea makes a fenced rectangle (an
// objFenceArea, which lays out its own outline and fences). Its top-level code binds both.
#include "content/Game_Assets.h"
#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace scr_fence {

QN_BUILTIN(instance_create_depth);
QN_BUILTIN(physics_fixture_create);
QN_BUILTIN(physics_fixture_set_edge_shape);
QN_BUILTIN(physics_fixture_bind);
QN_BUILTIN(physics_fixture_delete);
QN_VARIABLE(Initialize);
QN_GLOBAL(CreateFence);
QN_GLOBAL(GenerateFenceArea);

// function CreateFence(x1, y1, x2, y2): the fence stands at its start point; its edge runs from
// there to the end point in the body's own coordinates. The template only shapes the one bound
// fixture, so it goes at once.
QN_VALUE_SCRIPT_FUNCTION(CreateFence) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    const RValue &x1 = arg[0], &y1 = arg[1], &x2 = arg[2], &y2 = arg[3];
    frame.Line(2);
    qn::Value fence, fixture, ignored;
    qn::Call(builtin_instance_create_depth, self, other, fence, x1, y1, 0.0, asset::objFence);
    frame.Line(3);
    qn::CallMethod(qn::Member(fence, var_Initialize), self, other, ignored, x1, y1, x2, y2);
    frame.Line(4);
    qn::Call(builtin_physics_fixture_create, self, other, fixture);
    frame.Line(5);
    qn::Call(builtin_physics_fixture_set_edge_shape, self, other, ignored, fixture, 0.0, 0.0, qn::Sub(x2, x1),
             qn::Sub(y2, y1));
    frame.Line(6);
    qn::Call(builtin_physics_fixture_bind, self, other, ignored, fixture, fence);
    frame.Line(7);
    qn::Call(builtin_physics_fixture_delete, self, other, ignored, fixture);
    frame.Line(8);
    return fence;
}

// function GenerateFenceArea(x, y, width, height, angle, withGaps): (x, y) is the rectangle's centre.
QN_VALUE_SCRIPT_FUNCTION(GenerateFenceArea) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    qn::Value area, ignored;
    qn::Call(builtin_instance_create_depth, self, other, area, arg[0], arg[1], 0.0, asset::objFenceArea);
    frame.Line(3);
    qn::CallMethod(qn::Member(area, var_Initialize), self, other, ignored, arg[0], arg[1], arg[2], arg[3], arg[4],
                   arg[5]);
    frame.Line(4);
    return area;
}

QN_GLOBAL_SCRIPT_FUNCTION(scrFence) {
    qn::Frame frame(__func__, self);
    frame.Line(1);
    qn::DefineGlobalFunction(global_CreateFence, qnl_Script_CreateFence);
    frame.Line(2);
    qn::DefineGlobalFunction(global_GenerateFenceArea, qnl_Script_GenerateFenceArea);
    return result;
}

}  // namespace scr_fence
