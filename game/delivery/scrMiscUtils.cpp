// scrMiscUtils: the game's utility scripts. Its top-level code binds each function to a global of
// the same name, so every object's events call them by name: rounding to a step, the safe destroy
// helpers, plane geometry (Vec and the two intersections), the drawing helpers, curve evaluation
// and playing a sound.
//
// Calls between these scripts go through the globals too, as script code calling them by name does.
#include <cmath>

#include "content/Game_Assets.h"
#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace scr_misc_utils {

QN_BUILTIN(surface_exists);
QN_BUILTIN(surface_free);
QN_BUILTIN(buffer_exists);
QN_BUILTIN(buffer_delete);
QN_BUILTIN(ds_exists);
QN_BUILTIN(ds_grid_destroy);
QN_BUILTIN(ds_map_destroy);
QN_BUILTIN(ds_list_destroy);
QN_BUILTIN(ds_priority_destroy);
QN_BUILTIN(ds_queue_destroy);
QN_BUILTIN(instance_exists);
QN_BUILTIN(instance_destroy);
QN_BUILTIN(point_distance);
QN_BUILTIN(point_direction);
QN_BUILTIN(lengthdir_x);
QN_BUILTIN(lengthdir_y);
QN_BUILTIN(draw_text_color);
QN_BUILTIN(draw_sprite_ext);
QN_BUILTIN(animcurve_get_channel);
QN_BUILTIN(animcurve_channel_evaluate);
QN_BUILTIN(audio_play_sound);
QN_BUILTIN(audio_sound_gain);
QN_BUILTIN(audio_sound_pitch);
QN_VARIABLE(xx);
QN_VARIABLE(yy);
QN_VARIABLE(tentativeOutPoint);
QN_GLOBAL(RoundToNumber);
QN_GLOBAL(destroy_surface);
QN_GLOBAL(destroy_buffer);
QN_GLOBAL(destroy_grid);
QN_GLOBAL(destroy_map);
QN_GLOBAL(destroy_list);
QN_GLOBAL(destroy_priority);
QN_GLOBAL(destroy_queue);
QN_GLOBAL(destroy_instance);
QN_GLOBAL(Vec);
QN_GLOBAL(LineRectangleIntersection);
QN_GLOBAL(LineLineIntersection);
QN_GLOBAL(DrawTextOutlined);
QN_GLOBAL(AnimCurveEvaluate);
QN_GLOBAL(DrawDashedSpriteLine);
QN_GLOBAL(DrawSpriteLineWidthColor);
QN_GLOBAL(SoundPlay);

constexpr double NO_RESOURCE = -1;
constexpr double DS_TYPE_MAP = 1, DS_TYPE_LIST = 2, DS_TYPE_QUEUE = 4, DS_TYPE_GRID = 5, DS_TYPE_PRIORITY = 6;
constexpr double OPAQUE = 1;

bool IsUndefined(const RValue& v) { return RValue_Kind(&v) == VALUE_UNDEFINED; }

// if (handle != undefined && exists(handle[, type])) free(handle); return fixed;
// The handle is read before the fixed value is returned, so handle = destroy_x(handle) may run
// straight into the handle.
template <typename... Type>
qn::Value DestroyIfExists(ZKObjectBase* self, ZKObjectBase* other, const RValue& handle, const qn::BuiltinLink& exists,
                          const qn::BuiltinLink& free, double fixed, const Type&... type) {
    if (!IsUndefined(handle)) {
        qn::Value found, ignored;
        if (qn::Truth(qn::Call(exists, self, other, found, handle, type...)))
            qn::Call(free, self, other, ignored, handle);
    }
    return qn::Value(fixed);
}

qn::Value Distance(ZKObjectBase* self, ZKObjectBase* other, const qn::In& x1, const qn::In& y1, const qn::In& x2,
                   const qn::In& y2) {
    qn::Value d;
    qn::Call(builtin_point_distance, self, other, d, x1, y1, x2, y2);
    return d;
}

qn::Value Direction(ZKObjectBase* self, ZKObjectBase* other, const qn::In& x1, const qn::In& y1, const qn::In& x2,
                    const qn::In& y2) {
    qn::Value d;
    qn::Call(builtin_point_direction, self, other, d, x1, y1, x2, y2);
    return d;
}

// (x, y) moved by length along dir, with lengthdir's rounding.
void MoveAlong(ZKObjectBase* self, ZKObjectBase* other, qn::Value& x, qn::Value& y, const qn::In& length,
               const qn::In& dir) {
    qn::Value dx, dy;
    qn::Call(builtin_lengthdir_x, self, other, dx, length, dir);
    qn::Call(builtin_lengthdir_y, self, other, dy, length, dir);
    x = qn::Add(x, dx);
    y = qn::Add(y, dy);
}


// function RoundToNumber(value, step) { return (int64(value + step * 0.5) div int64(step)) * step; }
// The truncations pull negative values towards zero; a step whose whole part is 0 is "Divide by zero".
QN_VALUE_SCRIPT_FUNCTION(RoundToNumber) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    const int64_t whole = RValue_ToInt64(&arg[1]);
    qn::Value t = qn::Add(arg[0], qn::Mul(arg[1], 0.5));
    if (whole == 0) {
        Error_Report("Divide by zero");
        return qn::Value();
    }
    return qn::Mul(qn::Div(t, static_cast<double>(whole)), arg[1]);
}

// function destroy_surface(handle) { if (handle != undefined && surface_exists(handle)) surface_free(handle); return -1; }
QN_VALUE_SCRIPT_FUNCTION(destroy_surface) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    return DestroyIfExists(self, other, arg[0], builtin_surface_exists, builtin_surface_free, NO_RESOURCE);
}

QN_VALUE_SCRIPT_FUNCTION(destroy_buffer) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    return DestroyIfExists(self, other, arg[0], builtin_buffer_exists, builtin_buffer_delete, NO_RESOURCE);
}

// function destroy_grid(handle) { if (handle != undefined && ds_exists(handle, ds_type_grid)) ds_grid_destroy(handle); return -1; }
QN_VALUE_SCRIPT_FUNCTION(destroy_grid) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    return DestroyIfExists(self, other, arg[0], builtin_ds_exists, builtin_ds_grid_destroy, NO_RESOURCE,
                           DS_TYPE_GRID);
}

QN_VALUE_SCRIPT_FUNCTION(destroy_map) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    return DestroyIfExists(self, other, arg[0], builtin_ds_exists, builtin_ds_map_destroy, NO_RESOURCE,
                           DS_TYPE_MAP);
}

QN_VALUE_SCRIPT_FUNCTION(destroy_list) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    return DestroyIfExists(self, other, arg[0], builtin_ds_exists, builtin_ds_list_destroy, NO_RESOURCE,
                           DS_TYPE_LIST);
}

QN_VALUE_SCRIPT_FUNCTION(destroy_priority) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    return DestroyIfExists(self, other, arg[0], builtin_ds_exists, builtin_ds_priority_destroy, NO_RESOURCE,
                           DS_TYPE_PRIORITY);
}

QN_VALUE_SCRIPT_FUNCTION(destroy_queue) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    return DestroyIfExists(self, other, arg[0], builtin_ds_exists, builtin_ds_queue_destroy, NO_RESOURCE,
                           DS_TYPE_QUEUE);
}

// function destroy_instance(handle) { if (handle != undefined && instance_exists(int64(real(handle)))) instance_destroy(handle); return noone; }
// instance_destroy runs the Destroy event, then CleanUp.
QN_VALUE_SCRIPT_FUNCTION(destroy_instance) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    if (!IsUndefined(arg[0])) {
        qn::Value found, ignored;
        const double whole = std::trunc(RValue_ToReal(&arg[0]));
        if (qn::Truth(qn::Call(builtin_instance_exists, self, other, found, whole)))
            qn::Call(builtin_instance_destroy, self, other, ignored, arg[0]);
    }
    return qn::Value(qn::noone);
}

// function Vec(x, y) constructor { xx = x; yy = y; }
QN_CONSTRUCTOR_FUNCTION(Vec) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    // Linked here, not at file scope: a game without this script file links no entry for it.
    qn::ScriptLink script(__func__);
    qn::Constructor ctor(self, script);
    frame.Line(2);  // xx = x;
    qn::SetMember(self, var_xx, arg[0]);
    frame.Line(3);  // yy = y;
    qn::SetMember(self, var_yy, arg[1]);
    return result;
}

// The parametric test of segment A (a1 -> a2) against segment B (b1 -> b2); the crossing goes into
// outPoint and lies on A. Comparisons carry the math epsilon, so both end points count as on a
// segment; a zero divisor (parallel, collinear or zero-length) gives an infinity or NaN, which
// fails the range test.
QN_VALUE_SCRIPT_FUNCTION(LineLineIntersection) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    const RValue &ax1 = arg[0], &ay1 = arg[1], &ax2 = arg[2], &ay2 = arg[3];
    const RValue &bx1 = arg[4], &by1 = arg[5], &bx2 = arg[6], &by2 = arg[7];
    qn::Value dax = qn::Sub(ax2, ax1), day = qn::Sub(ay2, ay1);
    qn::Value dbx = qn::Sub(bx2, bx1), dby = qn::Sub(by2, by1);
    frame.Line(3);
    qn::Value s = qn::Divide(qn::Add(qn::Mul(qn::Sub(0.0, day), qn::Sub(ax1, bx1)), qn::Mul(dax, qn::Sub(ay1, by1))),
                             qn::Add(qn::Mul(qn::Sub(0.0, dbx), day), qn::Mul(dax, dby)));
    frame.Line(4);
    if (qn::Less(s, 0.0) || qn::Greater(s, 1.0)) return qn::Value::Bool(false);
    frame.Line(5);
    qn::Value t = qn::Divide(qn::Sub(qn::Mul(dbx, qn::Sub(ay1, by1)), qn::Mul(dby, qn::Sub(ax1, bx1))),
                             qn::Add(qn::Mul(qn::Sub(0.0, dbx), day), qn::Mul(dax, dby)));
    frame.Line(6);
    if (qn::Less(t, 0.0) || qn::Greater(t, 1.0)) return qn::Value::Bool(false);
    frame.Line(7);
    qn::SetMember(arg[8], var_xx, qn::Add(ax1, qn::Mul(t, dax)));
    qn::SetMember(arg[8], var_yy, qn::Add(ay1, qn::Mul(t, day)));
    return qn::Value::Bool(true);
}

// The crossing of the segment (x1, y1) -> (x2, y2) with the rectangle's edges nearest its start:
// the edges in the order top, right, bottom, left by argument role; a later edge wins only when
// nearer by more than the epsilon. One scratch Vec, a static made on the first call, takes every
// edge's crossing, so a call allocates nothing.
QN_VALUE_SCRIPT_FUNCTION(LineRectangleIntersection) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    static qn::ScriptLink script(__func__);
    qn::Statics statics(script);
    if (statics.Object() != nullptr && !qn::HasMember(statics.Object(), var_tentativeOutPoint)) {
        qn::Value made;
        qn::New(qn::Global(global_Vec), self, other, made, 0.0, 0.0);
        statics.Set(var_tentativeOutPoint, made);
    }
    qn::Value scratch = statics.Object() != nullptr ? statics.Get(var_tentativeOutPoint) : qn::Value();
    frame.Line(3);
    const RValue &x1 = arg[0], &y1 = arg[1], &x2 = arg[2], &y2 = arg[3];
    const RValue &rx1 = arg[4], &ry1 = arg[5], &rx2 = arg[6], &ry2 = arg[7];
    const RValue* edges[4][4] = {
        {&rx1, &ry1, &rx2, &ry1}, {&rx2, &ry1, &rx2, &ry2}, {&rx2, &ry2, &rx1, &ry2}, {&rx1, &ry2, &rx1, &ry1}};
    qn::Value best(-1.0);
    qn::Value lineLine = qn::Global(global_LineLineIntersection);
    for (const auto& e : edges) {
        frame.Line(5);
        qn::Value crossed;
        qn::CallMethod(lineLine, self, other, crossed, x1, y1, x2, y2, *e[0], *e[1], *e[2], *e[3], scratch);
        if (!qn::Truth(crossed)) continue;
        frame.Line(6);
        qn::Value dist = Distance(self, other, x1, y1, qn::Member(scratch, var_xx), qn::Member(scratch, var_yy));
        if (qn::Less(best, 0.0) || qn::Less(dist, best)) {
            best = std::move(dist);
            qn::SetMember(arg[8], var_xx, qn::Member(scratch, var_xx));
            qn::SetMember(arg[8], var_yy, qn::Member(scratch, var_yy));
        }
    }
    frame.Line(10);
    return qn::Value(qn::GreaterEqual(best, 0.0) ? 1.0 : 0.0);
}

// The text with a one-pixel outline: four copies in the outline colour shifted left, right, up and
// down, then the text on top; all opaque, in the caller's font and alignment.
QN_SCRIPT_FUNCTION(DrawTextOutlined) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    const RValue &x = arg[0], &y = arg[1], &text = arg[2], &colour = arg[3], &outline = arg[4];
    const double shifts[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    qn::Value ignored;
    for (const auto& s : shifts) {
        frame.Line(2);
        qn::Call(builtin_draw_text_color, self, other, ignored, qn::Add(x, s[0]), qn::Add(y, s[1]), text, outline,
                 outline, outline, outline, OPAQUE);
    }
    frame.Line(6);
    qn::Call(builtin_draw_text_color, self, other, ignored, x, y, text, colour, colour, colour, colour, OPAQUE);
    return result;
}

// function AnimCurveEvaluate(curve, channel, pos) { return animcurve_channel_evaluate(animcurve_get_channel(curve, channel), pos); }
QN_VALUE_SCRIPT_FUNCTION(AnimCurveEvaluate) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    qn::Value channel;
    qn::Call(builtin_animcurve_get_channel, self, other, channel, arg[0], arg[1]);
    frame.Line(3);
    qn::Value value;
    qn::Call(builtin_animcurve_channel_evaluate, self, other, value, channel, arg[2]);
    return value;
}

// Dashes from the start point at a phase: the first full dash begins offset along the line, the
// lead-in before it is the end of the dash that precedes it, and the walk stops once the
// distance from the start reaches the line's length (only later dashes are cut at the end point).
// A dash that is not positive, or a negative gap, would never carry the walk to the end: such a
// line draws its lead-in alone.
QN_SCRIPT_FUNCTION(DrawDashedSpriteLine) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    const RValue &x1 = arg[0], &y1 = arg[1], &x2 = arg[2], &y2 = arg[3], &offset = arg[4];
    const RValue &dash = arg[5], &gap = arg[6], &width = arg[7], &colour = arg[8], &alpha = arg[9];
    frame.Line(2);
    qn::Value dir = Direction(self, other, x1, y1, x2, y2);
    qn::Value total = Distance(self, other, x1, y1, x2, y2);
    frame.Line(3);
    qn::Value px = qn::Value::CopyOf(x1), py = qn::Value::CopyOf(y1);
    MoveAlong(self, other, px, py, offset, dir);
    qn::Value line = qn::Global(global_DrawSpriteLineWidthColor), ignored;
    frame.Line(4);
    if (qn::Greater(offset, gap)) {
        qn::Value ex = qn::Value::CopyOf(x1), ey = qn::Value::CopyOf(y1);
        MoveAlong(self, other, ex, ey, qn::Sub(offset, gap), dir);
        qn::CallMethod(line, self, other, ignored, x1, y1, ex, ey, width, colour, alpha);
    }
    if (!qn::Greater(dash, 0.0) || qn::Less(gap, 0.0)) return result;
    frame.Line(5);
    qn::Value covered(0.0);
    for (int64_t i = 0; qn::Less(covered, total); ++i) {
        if (i % 2 == 0) {
            frame.Line(7);
            qn::Value rest = qn::Sub(total, covered);
            qn::Value stretch = qn::Less(dash, rest) ? qn::Value::CopyOf(dash) : std::move(rest);
            qn::Value qx = px.Copy(), qy = py.Copy();
            MoveAlong(self, other, qx, qy, stretch, dir);
            qn::CallMethod(line, self, other, ignored, px, py, qx, qy, width, colour, alpha);
            px = std::move(qx);
            py = std::move(qy);
        } else {
            frame.Line(9);
            MoveAlong(self, other, px, py, gap, dir);
        }
        frame.Line(10);
        covered = Distance(self, other, x1, y1, px, py);
    }
    return result;
}

// A band from the start to the end point: the line sprite stretched to the length, scaled to half
// the width (the image is 2 pixels high) and turned along the line about its left-edge origin.
QN_SCRIPT_FUNCTION(DrawSpriteLineWidthColor) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    const RValue &x1 = arg[0], &y1 = arg[1], &x2 = arg[2], &y2 = arg[3];
    frame.Line(2);
    qn::Value length = Distance(self, other, x1, y1, x2, y2);
    qn::Value halfWidth = qn::Divide(arg[4], 2.0);
    qn::Value angle = Direction(self, other, x1, y1, x2, y2);
    frame.Line(5);
    qn::Value ignored;
    qn::Call(builtin_draw_sprite_ext, self, other, ignored, asset::sprLine, 0.0, x1, y1, length, halfWidth, angle,
             arg[5], arg[6]);
    return result;
}

// function SoundPlay(sound, pitch, gain = 1, priority = 0.5): played once; gain and pitch are the
// new sound instance's own, set at once.
QN_VALUE_SCRIPT_FUNCTION(SoundPlay) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    qn::Value gain = arg.Default(2, 1.0);
    qn::Value priority = arg.Default(3, 0.5);
    frame.Line(3);
    qn::Value id, ignored;
    qn::Call(builtin_audio_play_sound, self, other, id, arg[0], priority, qn::Value::Bool(false));
    frame.Line(4);
    qn::Call(builtin_audio_sound_gain, self, other, ignored, id, gain, 0.0);
    frame.Line(5);
    qn::Call(builtin_audio_sound_pitch, self, other, ignored, id, arg[1]);
    return id;
}

// The file's top-level code: every function global under its own name, Vec as a constructor.
QN_GLOBAL_SCRIPT_FUNCTION(scrMiscUtils) {
    qn::Frame frame(__func__, self);
    const struct {
        const qn::GlobalLink& global;
        CompiledScriptFunction function;
    } bindings[] = {
        {global_RoundToNumber, qnl_Script_RoundToNumber},
        {global_destroy_surface, qnl_Script_destroy_surface},
        {global_destroy_buffer, qnl_Script_destroy_buffer},
        {global_destroy_grid, qnl_Script_destroy_grid},
        {global_destroy_map, qnl_Script_destroy_map},
        {global_destroy_list, qnl_Script_destroy_list},
        {global_destroy_priority, qnl_Script_destroy_priority},
        {global_destroy_queue, qnl_Script_destroy_queue},
        {global_destroy_instance, qnl_Script_destroy_instance},
        {global_Vec, qnl_Script_Vec},
        {global_LineRectangleIntersection, qnl_Script_LineRectangleIntersection},
        {global_LineLineIntersection, qnl_Script_LineLineIntersection},
        {global_DrawTextOutlined, qnl_Script_DrawTextOutlined},
        {global_AnimCurveEvaluate, qnl_Script_AnimCurveEvaluate},
        {global_DrawDashedSpriteLine, qnl_Script_DrawDashedSpriteLine},
        {global_DrawSpriteLineWidthColor, qnl_Script_DrawSpriteLineWidthColor},
        {global_SoundPlay, qnl_Script_SoundPlay},
    };
    int32_t line = 1;
    for (const auto& b : bindings) {
        frame.Line(line++);
        qn::DefineGlobalFunction(b.global, b.function);
    }
    return result;
}

}  // namespace scr_misc_utils
