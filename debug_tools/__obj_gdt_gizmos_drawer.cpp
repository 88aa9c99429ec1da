// __obj_gdt_gizmos_drawer: one per layer that was ever targeted. Its draw event replays the queued
// gizmo commands in world coordinates on its layer, starting from its controller's default draw
// state, then empties the queue and puts the draw state back as it found it: colour, alignments and
// font set by commands never outlast a replay.
#include "debug_tools/Gdt_Library.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_gdt_gizmos_drawer {

using namespace gdt;

QN_BUILTIN(event_inherited);
QN_BUILTIN(instance_exists);
QN_BUILTIN(draw_get_color);
QN_BUILTIN(draw_get_alpha);
QN_BUILTIN(draw_get_halign);
QN_BUILTIN(draw_get_valign);
QN_BUILTIN(draw_get_font);
QN_BUILTIN(draw_set_color);
QN_BUILTIN(draw_set_alpha);
QN_BUILTIN(draw_set_halign);
QN_BUILTIN(draw_set_valign);
QN_BUILTIN(draw_set_font);
QN_BUILTIN(draw_line);
QN_BUILTIN(draw_line_color);
QN_BUILTIN(draw_circle);
QN_BUILTIN(draw_rectangle);
QN_BUILTIN(draw_triangle);
QN_BUILTIN(draw_text);
QN_BUILTIN(draw_sprite);
QN_VARIABLE(gizmos);
QN_VARIABLE(_draw_commands);
QN_VARIABLE(type);
QN_VARIABLE(default_alpha);
QN_VARIABLE(default_color);
QN_VARIABLE(default_halign);
QN_VARIABLE(default_valign);
QN_VARIABLE(default_font);

// The drawing built-in of each kind, by its value.
const qn::BuiltinLink* const KIND_BUILTINS[GIZMO_KIND_COUNT] = {
    &builtin_draw_line,       &builtin_draw_line_color, &builtin_draw_circle,    &builtin_draw_rectangle,
    &builtin_draw_triangle,   &builtin_draw_text,       &builtin_draw_sprite,    &builtin_draw_set_color,
    &builtin_draw_set_alpha,  &builtin_draw_set_halign, &builtin_draw_set_valign, &builtin_draw_set_font,
};

// The record's fields, in the kind's order, handed to the kind's built-in.
void Replay(ZKObjectBase* self, ZKObjectBase* other, const RValue& record, int32_t kind) {
    const GizmoFields& fields = GIZMO_FIELDS[kind];
    qn::Value f[7];
    for (int32_t i = 0; i < fields.count; ++i) f[i] = qn::Member(record, *fields.names[i]);
    const qn::BuiltinLink& builtin = *KIND_BUILTINS[kind];
    qn::Value ignored;
    switch (fields.count) {
        case 1: qn::Call(builtin, self, other, ignored, f[0]); break;
        case 3: qn::Call(builtin, self, other, ignored, f[0], f[1], f[2]); break;
        case 4: qn::Call(builtin, self, other, ignored, f[0], f[1], f[2], f[3]); break;
        case 5: qn::Call(builtin, self, other, ignored, f[0], f[1], f[2], f[3], f[4]); break;
        case 6: qn::Call(builtin, self, other, ignored, f[0], f[1], f[2], f[3], f[4], f[5]); break;
        case 7: qn::Call(builtin, self, other, ignored, f[0], f[1], f[2], f[3], f[4], f[5], f[6]); break;
        default: break;
    }
}

void Set(ZKObjectBase* self, ZKObjectBase* other, const qn::BuiltinLink& setter, const qn::In& value) {
    qn::Value ignored;
    qn::Call(setter, self, other, ignored, value);
}

QN_EVENT_FUNCTION(__obj_gdt_gizmos_drawer_Create_0) {
    qn::Frame frame(__func__, self);
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
    frame.Line(2);
    qn::SetMember(self, var_gizmos, qn::noone);
    qn::SetMember(self, var__draw_commands, qn::NewArray(self, other));
}

QN_EVENT_FUNCTION(__obj_gdt_gizmos_drawer_Draw_0) {
    qn::Frame frame(__func__, self);
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
    frame.Line(2);
    const qn::Value queue = qn::Member(self, var__draw_commands);
    const int32_t n = qn::ArrayLength(queue);
    if (n == 0) return;
    // A controller destroyed after queueing in this frame leaves no defaults to start from: the
    // queue goes undrawn instead of ending the game over a debug drawing.
    const qn::Value controller = qn::Member(self, var_gizmos);
    qn::Value exists;
    if (!qn::Truth(qn::Call(builtin_instance_exists, self, other, exists, controller))) {
        qn::ResizeArray(queue, 0);
        return;
    }
    frame.Line(4);
    qn::Value colour, alpha, halign, valign, font;
    qn::Call(builtin_draw_get_color, self, other, colour);
    qn::Call(builtin_draw_get_alpha, self, other, alpha);
    qn::Call(builtin_draw_get_halign, self, other, halign);
    qn::Call(builtin_draw_get_valign, self, other, valign);
    qn::Call(builtin_draw_get_font, self, other, font);
    frame.Line(10);
    Set(self, other, builtin_draw_set_alpha, qn::Member(controller, var_default_alpha));
    Set(self, other, builtin_draw_set_color, qn::Member(controller, var_default_color));
    Set(self, other, builtin_draw_set_halign, qn::Member(controller, var_default_halign));
    Set(self, other, builtin_draw_set_valign, qn::Member(controller, var_default_valign));
    Set(self, other, builtin_draw_set_font, qn::Member(controller, var_default_font));
    for (int32_t i = 0; i < n; ++i) {
        frame.Line(16);
        const qn::Value record = qn::Element(queue, i);
        const qn::Value type = qn::Member(record, var_type);
        // A record of another kind does nothing.
        for (int32_t kind = 0; kind < GIZMO_KIND_COUNT; ++kind) {
            if (!qn::Equal(type, kind)) continue;
            Replay(self, other, record, kind);
            break;
        }
    }
    frame.Line(45);
    qn::ResizeArray(queue, 0);
    frame.Line(46);
    Set(self, other, builtin_draw_set_color, colour);
    Set(self, other, builtin_draw_set_alpha, alpha);
    Set(self, other, builtin_draw_set_halign, halign);
    Set(self, other, builtin_draw_set_valign, valign);
    Set(self, other, builtin_draw_set_font, font);
}

}  // namespace obj_gdt_gizmos_drawer
