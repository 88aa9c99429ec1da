// __scr_gdt_gizmos_GIZMOS_DRAW_COMMAND: the gizmo command kinds (gdt::GizmosDrawCommand) and the
// push of a command record onto the queue of the drawer that serves the current target layer.
//
// The record is handed back already queued; the drawing function that asked for it fills in its
// fields afterwards, and the queue sees them because it holds the same struct. Without a live
// target drawer the fields go into one shared placeholder that no one draws.
#include "debug_tools/Gdt_Library.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace gdt_gizmos_command {

QN_BUILTIN(instance_exists);
QN_BUILTIN(array_push);
QN_VARIABLE(dummy_command);
QN_VARIABLE(_target_drawer);
QN_VARIABLE(_draw_commands);
QN_VARIABLE(type);
QN_GLOBAL(__gizmos_push_draw_command);

// function __gizmos_push_draw_command(type): the first gizmo controller (in with order) whose
// target drawer exists gets the record.
QN_VALUE_SCRIPT_FUNCTION(__gizmos_push_draw_command) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    qn::ScriptLink script(__func__);
    qn::Statics statics(script);
    if (statics.Object() != nullptr && !qn::HasMember(statics.Object(), var_dummy_command)) {
        frame.Line(2);
        statics.Set(var_dummy_command, qn::NewStruct());
    }
    frame.Line(3);
    const qn::Value controllers(asset::obj_gizmos);
    for (qn::With with(self, other, controllers); with.Next();) {
        frame.Line(4);
        const qn::Value drawer = qn::Member(self, var__target_drawer);
        qn::Value exists, ignored;
        if (!qn::Truth(qn::Call(builtin_instance_exists, self, other, exists, drawer))) continue;
        frame.Line(5);
        qn::Value record = qn::NewStruct({{var_type, arg[0]}});
        qn::Call(builtin_array_push, self, other, ignored, qn::Member(drawer, var__draw_commands), record);
        return record;
    }
    frame.Line(10);
    return statics.Get(var_dummy_command);
}

QN_GLOBAL_SCRIPT_FUNCTION(__scr_gdt_gizmos_GIZMOS_DRAW_COMMAND) {
    qn::Frame frame(__func__, self);
    frame.Line(1);
    qn::DefineGlobalFunction(global___gizmos_push_draw_command, qnl_Script___gizmos_push_draw_command);
    return result;
}

}  // namespace gdt_gizmos_command
