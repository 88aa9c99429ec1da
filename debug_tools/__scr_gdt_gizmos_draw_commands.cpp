// __scr_gdt_gizmos_draw_commands: the twelve gizmo drawing functions. None draws: each queues one
// record of its kind on the current target layer's drawer, which draws the queue in its next draw
// event and empties it, so a gizmo shows for one frame. The arguments are stored as given, with no
// conversion or check (a missing one is undefined), and the record is not handed back.
#include "debug_tools/Gdt_Library.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace gdt_gizmos_draw {

using namespace gdt;

QN_VARIABLE(x1);
QN_VARIABLE(y1);
QN_VARIABLE(x2);
QN_VARIABLE(y2);
QN_VARIABLE(x3);
QN_VARIABLE(y3);
QN_VARIABLE(col1);
QN_VARIABLE(col2);
QN_VARIABLE(x);
QN_VARIABLE(y);
QN_VARIABLE(radius);
QN_VARIABLE(outline);
QN_VARIABLE(string);
QN_VARIABLE(sprite);
QN_VARIABLE(subimg);
QN_VARIABLE(color);
QN_VARIABLE(alpha);
QN_VARIABLE(halign);
QN_VARIABLE(valign);
QN_VARIABLE(font);
QN_GLOBAL(__gizmos_push_draw_command);
QN_GLOBAL(gizmos_draw_line);
QN_GLOBAL(gizmos_draw_line_color);
QN_GLOBAL(gizmos_draw_circle);
QN_GLOBAL(gizmos_draw_rectangle);
QN_GLOBAL(gizmos_draw_triangle);
QN_GLOBAL(gizmos_draw_text);
QN_GLOBAL(gizmos_draw_sprite);
QN_GLOBAL(gizmos_draw_set_color);
QN_GLOBAL(gizmos_draw_set_alpha);
QN_GLOBAL(gizmos_draw_set_halign);
QN_GLOBAL(gizmos_draw_set_valign);
QN_GLOBAL(gizmos_draw_set_font);

}  // namespace gdt_gizmos_draw

namespace gdt {
using namespace gdt_gizmos_draw;
const GizmoFields GIZMO_FIELDS[GIZMO_KIND_COUNT] = {
    {4, {&var_x1, &var_y1, &var_x2, &var_y2}},                          // LINE
    {6, {&var_x1, &var_y1, &var_x2, &var_y2, &var_col1, &var_col2}},    // LINE_COLOR
    {4, {&var_x, &var_y, &var_radius, &var_outline}},                   // CIRCLE
    {5, {&var_x1, &var_y1, &var_x2, &var_y2, &var_outline}},            // RECTANGLE
    {7, {&var_x1, &var_y1, &var_x2, &var_y2, &var_x3, &var_y3, &var_outline}},  // TRIANGLE
    {3, {&var_x, &var_y, &var_string}},                                 // TEXT
    {4, {&var_sprite, &var_subimg, &var_x, &var_y}},                    // SPRITE
    {1, {&var_color}},                                                  // SET_COLOR
    {1, {&var_alpha}},                                                  // SET_ALPHA
    {1, {&var_halign}},                                                 // SET_HALIGN
    {1, {&var_valign}},                                                 // SET_VALIGN
    {1, {&var_font}},                                                   // SET_FONT
};
}  // namespace gdt

namespace gdt_gizmos_draw {

// rec = __gizmos_push_draw_command(kind); then the kind's fields from the arguments, in order.
RValue* Queue(ZKObjectBase* self, ZKObjectBase* other, RValue* result, const qn::Args& arg, GizmosDrawCommand kind) {
    qn::Value record;
    qn::CallMethod(qn::Global(global___gizmos_push_draw_command), self, other, record, qn::Value::Int64(kind));
    const GizmoFields& fields = GIZMO_FIELDS[kind];
    for (int32_t i = 0; i < fields.count; ++i) qn::SetMember(record, *fields.names[i], arg[i]);
    return result;
}

#define GDT_GIZMO_FUNCTION(name, kind)                  \
    QN_SCRIPT_FUNCTION(name) {                          \
        qn::Frame frame(__func__, self);                \
        qn::Args arg(argc, args);                       \
        frame.Line(2);                                  \
        return Queue(self, other, result, arg, kind);   \
    }

GDT_GIZMO_FUNCTION(gizmos_draw_line, GIZMO_LINE)
GDT_GIZMO_FUNCTION(gizmos_draw_line_color, GIZMO_LINE_COLOR)
GDT_GIZMO_FUNCTION(gizmos_draw_circle, GIZMO_CIRCLE)
GDT_GIZMO_FUNCTION(gizmos_draw_rectangle, GIZMO_RECTANGLE)
GDT_GIZMO_FUNCTION(gizmos_draw_triangle, GIZMO_TRIANGLE)
GDT_GIZMO_FUNCTION(gizmos_draw_text, GIZMO_TEXT)
GDT_GIZMO_FUNCTION(gizmos_draw_sprite, GIZMO_SPRITE)
GDT_GIZMO_FUNCTION(gizmos_draw_set_color, GIZMO_SET_COLOR)
GDT_GIZMO_FUNCTION(gizmos_draw_set_alpha, GIZMO_SET_ALPHA)
GDT_GIZMO_FUNCTION(gizmos_draw_set_halign, GIZMO_SET_HALIGN)
GDT_GIZMO_FUNCTION(gizmos_draw_set_valign, GIZMO_SET_VALIGN)
GDT_GIZMO_FUNCTION(gizmos_draw_set_font, GIZMO_SET_FONT)

#undef GDT_GIZMO_FUNCTION

QN_GLOBAL_SCRIPT_FUNCTION(__scr_gdt_gizmos_draw_commands) {
    qn::Frame frame(__func__, self);
    frame.Line(1);
    const struct {
        const qn::GlobalLink& global;
        CompiledScriptFunction function;
    } functions[] = {
        {global_gizmos_draw_line, qnl_Script_gizmos_draw_line},
        {global_gizmos_draw_line_color, qnl_Script_gizmos_draw_line_color},
        {global_gizmos_draw_circle, qnl_Script_gizmos_draw_circle},
        {global_gizmos_draw_rectangle, qnl_Script_gizmos_draw_rectangle},
        {global_gizmos_draw_triangle, qnl_Script_gizmos_draw_triangle},
        {global_gizmos_draw_text, qnl_Script_gizmos_draw_text},
        {global_gizmos_draw_sprite, qnl_Script_gizmos_draw_sprite},
        {global_gizmos_draw_set_color, qnl_Script_gizmos_draw_set_color},
        {global_gizmos_draw_set_alpha, qnl_Script_gizmos_draw_set_alpha},
        {global_gizmos_draw_set_halign, qnl_Script_gizmos_draw_set_halign},
        {global_gizmos_draw_set_valign, qnl_Script_gizmos_draw_set_valign},
        {global_gizmos_draw_set_font, qnl_Script_gizmos_draw_set_font},
    };
    for (const auto& f : functions) qn::DefineGlobalFunction(f.global, f.function);
    return result;
}

}  // namespace gdt_gizmos_draw
