// scrRun: StartNewRun and the file's top-level code. No run exists when the game starts, so
// everything that reaches the run through `Run` (the camera first of all) sees noone until a run
// is started; StartNewRun replaces the current run controller, if any, by a fresh one and sends
// it to its first day.
#include "content/Game_Assets.h"
#include "runner/runtime/kit/Script_Kit.h"

// Named, not anonymous: the game's sources share unity batches.
namespace scr_run {

QN_BUILTIN(instance_create_depth);
QN_VARIABLE(StartNewLevel);
QN_GLOBAL(Run);
QN_GLOBAL(StartNewRun);
QN_GLOBAL(destroy_instance);

// function StartNewRun() {
//     Run = destroy_instance(Run);
//     Run = instance_create_depth(0, 0, 0, objRun);
//     Run.StartNewLevel();
// }
// The old controller's Clean Up takes its player with it.
QN_SCRIPT_FUNCTION(StartNewRun) {
    qn::Frame frame(__func__, self);
    frame.Line(2);  // global.Run = destroy_instance(Run);
    qn::Value run;
    qn::CallMethod(qn::Global(global_destroy_instance), self, other, run, qn::Global(global_Run));
    qn::SetGlobal(global_Run, run);
    frame.Line(3);  // global.Run = instance_create_depth(0, 0, 0, objRun);
    qn::Call(builtin_instance_create_depth, self, other, run, 0.0, 0.0, 0.0, asset::objRun);
    qn::SetGlobal(global_Run, run);
    frame.Line(4);
    qn::Value ignored;
    qn::CallMethod(qn::Member(run, var_StartNewLevel), self, other, ignored);
    return result;
}

// Run = noone;
QN_GLOBAL_SCRIPT_FUNCTION(scrRun) {
    qn::Frame frame(__func__, self);
    qn::SetGlobal(global_Run, qn::noone);
    qn::DefineGlobalFunction(global_StartNewRun, qnl_Script_StartNewRun);
    return result;
}

}  // namespace scr_run
