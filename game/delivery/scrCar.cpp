// scrCar: the control struct every car is driven through, and the one way drivers make a car.
// A driver writes forward, turn and boost into its car's CarControl each step; the car reads them
// in its own step. Reset puts a struct back to what a fresh one holds, taken once from a struct
// built by the constructor, so a member added to the constructor is reset without touching Reset,
// and members others added to a struct keep their values.
#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace scr_car {

QN_BUILTIN(variable_struct_get_names);
QN_BUILTIN(variable_struct_get);
QN_BUILTIN(variable_struct_set);
QN_BUILTIN(instance_create_depth);
QN_VARIABLE(forward);
QN_VARIABLE(turn);
QN_VARIABLE(boost);
QN_VARIABLE(Reset);
QN_VARIABLE(defaultValues);
QN_VARIABLE(names);
QN_GLOBAL(CarControl);
QN_GLOBAL(CarCreate);

RValue* Reset(
    ZKObjectBase*, ZKObjectBase*, RValue*, int32_t, RValue**);

// function CarControl() constructor { static Reset = function() {...}; forward = 0; turn = 0; boost = false; }
QN_CONSTRUCTOR_FUNCTION(CarControl) {
    qn::Frame frame(__func__, self);
    // Linked here, not at file scope or as a static: a game without this script file links no entry
    // for it. The statics are made once, when they do not hold Reset yet.
    qn::ScriptLink script(__func__);
    qn::Constructor ctor(self, script);
    if (ctor.Statics() != nullptr && !qn::HasMember(ctor.Statics(), var_Reset)) {
        frame.Line(2);
        // Unbound, so self in Reset is the struct it is called on.
        ctor.SetStatic(var_Reset,
                       qn::MethodValue(
                           Reset,
                           nullptr));
    }
    frame.Line(10);  // forward = 0;
    qn::SetMember(self, var_forward, 0.0);
    frame.Line(11);  // turn = 0;
    qn::SetMember(self, var_turn, 0.0);
    frame.Line(12);  // boost = false;
    qn::SetMember(self, var_boost, qn::Value::Bool(false));
    return result;
}

// static defaultValues = new CarControl(); static names = variable_struct_get_names(defaultValues);
// for (var i = 0, n = array_length(names); i < n; i++)
//     variable_struct_set(self, names[i], variable_struct_get(defaultValues, names[i]));
QN_NAMED_SCRIPT_FUNCTION(Reset, anon_CarControl_qnl_GlobalScript_scrCar_18517_CarControl_qnl_GlobalScript_scrCar) {
    qn::Frame frame(__func__, self);
    qn::ScriptLink script(__func__);
    qn::Statics statics(script);
    if (statics.Object() != nullptr && !qn::HasMember(statics.Object(), var_defaultValues)) {
        frame.Line(3);
        qn::Value defaults, names;
        qn::New(qn::Global(global_CarControl), self, other, defaults);
        statics.Set(var_defaultValues, defaults);
        frame.Line(4);
        qn::Call(builtin_variable_struct_get_names, self, other, names, defaults);
        statics.Set(var_names, names);
    }
    frame.Line(5);
    const qn::Value defaults = statics.Get(var_defaultValues), names = statics.Get(var_names);
    const qn::Value target = qn::ObjectValue(self);
    const int32_t n = qn::ArrayLength(names);
    for (int32_t i = 0; i < n; ++i) {
        frame.Line(7);
        const qn::Value name = qn::Element(names, i);
        qn::Value value, ignored;
        qn::Call(builtin_variable_struct_get, self, other, value, defaults, name);
        qn::Call(builtin_variable_struct_set, self, other, ignored, target, name, value);
    }
    return result;
}

// function CarCreate(x, y, obj) { return instance_create_depth(x, y, 0, obj); }
QN_VALUE_SCRIPT_FUNCTION(CarCreate) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    qn::Value car;
    qn::Call(builtin_instance_create_depth, self, other, car, arg[0], arg[1], 0.0, arg[2]);
    return car;
}

QN_GLOBAL_SCRIPT_FUNCTION(scrCar) {
    qn::Frame frame(__func__, self);
    frame.Line(1);
    qn::DefineGlobalFunction(global_CarControl, qnl_Script_CarControl);
    frame.Line(20);
    qn::DefineGlobalFunction(global_CarCreate, qnl_Script_CarCreate);
    return result;
}

}  // namespace scr_car
