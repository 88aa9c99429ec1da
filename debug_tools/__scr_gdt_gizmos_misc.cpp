// __scr_gdt_gizmos_misc: choosing the layer gizmos are drawn on. Each gizmo controller keeps one
// drawer per layer (made on first use, made again when it was destroyed) and sends its commands to
// the drawer of the layer chosen last.
#include "debug_tools/Gdt_Library.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace gdt_gizmos_misc {

QN_BUILTIN(is_string);
QN_BUILTIN(layer_get_id);
QN_BUILTIN(ds_map_exists);
QN_BUILTIN(ds_map_find_value);
QN_BUILTIN(ds_map_set);
QN_BUILTIN(instance_exists);
QN_BUILTIN(instance_create_layer);
QN_VARIABLE(id);
QN_VARIABLE(gizmos);
QN_VARIABLE(_drawers_per_layer);
QN_VARIABLE(_target_drawer);
QN_GLOBAL(gizmos_set_target_layer);

// The drawer stored for the layer still exists (the stored value is read only when the key is there).
bool HasLiveDrawer(ZKObjectBase* self, ZKObjectBase* other, const RValue& map, const RValue& layer) {
    qn::Value found, drawer, exists;
    if (!qn::Truth(qn::Call(builtin_ds_map_exists, self, other, found, map, layer))) return false;
    qn::Call(builtin_ds_map_find_value, self, other, drawer, map, layer);
    return qn::Truth(qn::Call(builtin_instance_exists, self, other, exists, drawer));
}

// function gizmos_set_target_layer(layer): a layer id, or a layer's name. A name that names no
// layer gives -1, where no drawer can be made: the runner says so and the target becomes noone.
QN_SCRIPT_FUNCTION(gizmos_set_target_layer) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    qn::Value layer = arg.Copy(0), isString;
    if (qn::Truth(qn::Call(builtin_is_string, self, other, isString, layer))) {
        qn::Value byName;
        qn::Call(builtin_layer_get_id, self, other, byName, layer);
        layer = std::move(byName);
    }
    frame.Line(4);
    const qn::Value controllers(asset::obj_gizmos);
    for (qn::With with(self, other, controllers); with.Next();) {
        frame.Line(5);
        const qn::Value map = qn::Member(self, var__drawers_per_layer);
        qn::Value ignored;
        if (!HasLiveDrawer(self, other, map, layer)) {
            frame.Line(6);
            qn::Value drawer;
            qn::Call(builtin_instance_create_layer, self, other, drawer, 0.0, 0.0, layer,
                     asset::__obj_gdt_gizmos_drawer);
            qn::SetMember(drawer, var_gizmos, qn::Member(self, var_id));
            qn::Call(builtin_ds_map_set, self, other, ignored, map, layer, drawer);
        }
        frame.Line(10);
        qn::Value target;
        qn::Call(builtin_ds_map_find_value, self, other, target, map, layer);
        qn::SetMember(self, var__target_drawer, target);
    }
    return result;
}

QN_GLOBAL_SCRIPT_FUNCTION(__scr_gdt_gizmos_misc) {
    qn::Frame frame(__func__, self);
    frame.Line(1);
    qn::DefineGlobalFunction(global_gizmos_set_target_layer, qnl_Script_gizmos_set_target_layer);
    return result;
}

}  // namespace gdt_gizmos_misc
