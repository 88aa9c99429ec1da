// scrHome: GenerateHome(x, y, width, height, angle) puts one home into the room and builds its
// yard in the same call, so the caller can test the result and destroy it whole.
#include "content/Game_Assets.h"
#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace scr_home {

QN_BUILTIN(instance_create_depth);
QN_VARIABLE(Initialize);
QN_GLOBAL(GenerateHome);

// var home = instance_create_depth(x, y, 0, objHome); home.Initialize(width, height, angle); return home;
QN_VALUE_SCRIPT_FUNCTION(GenerateHome) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    qn::Value home, ignored;
    qn::Call(builtin_instance_create_depth, self, other, home, arg[0], arg[1], 0.0, asset::objHome);
    frame.Line(3);
    qn::CallMethod(qn::Member(home, var_Initialize), self, other, ignored, arg[2], arg[3], arg[4]);
    frame.Line(4);
    return home;
}

QN_GLOBAL_SCRIPT_FUNCTION(scrHome) {
    qn::Frame frame(__func__, self);
    frame.Line(1);
    qn::DefineGlobalFunction(global_GenerateHome, qnl_Script_GenerateHome);
    return result;
}

}  // namespace scr_home
