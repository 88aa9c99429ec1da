// obj_gizmos: the gizmo controller. It holds the draw state every replay starts from, the map from
// layer to that layer's drawer and the drawer new commands go to. Its clean-up frees the map but
// leaves the drawers, which stop receiving commands.
#include "debug_tools/Gdt_Library.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_gizmos {

QN_BUILTIN(event_inherited);
QN_BUILTIN(ds_map_create);
QN_BUILTIN(ds_exists);
QN_BUILTIN(ds_map_destroy);
QN_VARIABLE(default_alpha);
QN_VARIABLE(default_color);
QN_VARIABLE(default_halign);
QN_VARIABLE(default_valign);
QN_VARIABLE(default_font);
QN_VARIABLE(_drawers_per_layer);
QN_VARIABLE(_target_drawer);

constexpr double NO_FONT = -1;  // the runner's own font
constexpr double NO_MAP = -1;

QN_EVENT_FUNCTION(obj_gizmos_Create_0) {
    qn::Frame frame(__func__, self);
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
    frame.Line(2);  // default_alpha = 1; ...
    qn::SetMember(self, var_default_alpha, 1.0);
    qn::SetMember(self, var_default_color, qn::c_white);
    qn::SetMember(self, var_default_halign, qn::fa_left);
    qn::SetMember(self, var_default_valign, qn::fa_top);
    qn::SetMember(self, var_default_font, NO_FONT);
    frame.Line(8);  // _drawers_per_layer = ds_map_create(); _target_drawer = noone;
    qn::Value map;
    qn::Call(builtin_ds_map_create, self, other, map);
    qn::SetMember(self, var__drawers_per_layer, map);
    qn::SetMember(self, var__target_drawer, qn::noone);
}

// Twice, or after the map went elsewhere, does nothing the second time.
QN_EVENT_FUNCTION(obj_gizmos_CleanUp_0) {
    qn::Frame frame(__func__, self);
    qn::Value ignored, exists;
    qn::Call(builtin_event_inherited, self, other, ignored);
    frame.Line(2);
    const qn::Value map = qn::Member(self, var__drawers_per_layer);
    if (!qn::Truth(qn::Call(builtin_ds_exists, self, other, exists, map, gdt::DS_TYPE_MAP))) return;
    frame.Line(3);
    qn::Call(builtin_ds_map_destroy, self, other, ignored, map);
    qn::SetMember(self, var__drawers_per_layer, NO_MAP);
}

}  // namespace obj_gizmos
