// scrRestaurant: GenerateRestaurant(x, y, packageCount) puts the day's restaurant into the room and
// builds its yard, packages and sign in the same call.
#include "content/Game_Assets.h"
#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace scr_restaurant {

QN_BUILTIN(instance_create_depth);
QN_VARIABLE(Initialize);
QN_GLOBAL(GenerateRestaurant);

// var r = instance_create_depth(x, y, 0, objRestaurant); r.Initialize(packageCount); return r;
QN_VALUE_SCRIPT_FUNCTION(GenerateRestaurant) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    qn::Value restaurant, ignored;
    qn::Call(builtin_instance_create_depth, self, other, restaurant, arg[0], arg[1], 0.0, asset::objRestaurant);
    frame.Line(3);
    qn::CallMethod(qn::Member(restaurant, var_Initialize), self, other, ignored, arg[2]);
    frame.Line(4);
    return restaurant;
}

QN_GLOBAL_SCRIPT_FUNCTION(scrRestaurant) {
    qn::Frame frame(__func__, self);
    frame.Line(1);
    qn::DefineGlobalFunction(global_GenerateRestaurant, qnl_Script_GenerateRestaurant);
    return result;
}

}  // namespace scr_restaurant
