// scrSpriteStacking: drawing a stacked sprite. Frame 0 is the shadow, drawn darkened and half
// transparent at the shadow offset; frames 1 to n - 1 are slices drawn from the bottom up, each
// verAngle pixels higher on the screen than the one below. The camera (the instance Cam names)
// turns every stack by horAngle and sets the rise; both are read on every call, and the rise again
// after each slice, since callers raise it around a single draw.
#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace scr_sprite_stacking {

QN_BUILTIN(sprite_get_number);
QN_BUILTIN(draw_sprite_ext);
QN_VARIABLE(horAngle);
QN_VARIABLE(verAngle);
QN_VARIABLE(sprite_index);
QN_VARIABLE(x);
QN_VARIABLE(y);
QN_VARIABLE(image_xscale);
QN_VARIABLE(image_yscale);
QN_VARIABLE(image_angle);
QN_VARIABLE(image_blend);
QN_VARIABLE(image_alpha);
QN_GLOBAL(Cam);
QN_GLOBAL(RoundToNumber);
QN_GLOBAL(DrawSpriteStacked);
QN_GLOBAL(DrawSelfStacked);

constexpr double SHADOW_COLOUR = 0x252426;  // an almost black grey
constexpr double SHADOW_ALPHA = 0.5;
constexpr double DEFAULT_ANGLE_STEP = 5;  // degrees

// function DrawSpriteStacked(spr, x, y, xscale, yscale, rot, col, alpha, shadowX = 0, shadowY = 0, angleStep = 5)
QN_SCRIPT_FUNCTION(DrawSpriteStacked) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    qn::Value shadowX = arg.Default(8, 0.0), shadowY = arg.Default(9, 0.0);
    qn::Value angleStep = arg.Default(10, DEFAULT_ANGLE_STEP);
    const RValue &sprite = arg[0], &x = arg[1], &xscale = arg[3], &yscale = arg[4], &colour = arg[6], &alpha = arg[7];
    qn::Value y = arg.Copy(2);
    frame.Line(3);
    qn::Value rotation = qn::Add(arg[5], qn::Member(qn::Global(global_Cam), var_horAngle));
    frame.Line(4);
    qn::Value snapped;
    qn::CallMethod(qn::Global(global_RoundToNumber), self, other, snapped, rotation, angleStep);
    frame.Line(5);
    qn::Value count;
    qn::Call(builtin_sprite_get_number, self, other, count, sprite);
    qn::Value ignored;
    for (double i = 0; qn::Less(i, count); ++i) {
        if (i == 0) {
            frame.Line(7);
            qn::Call(builtin_draw_sprite_ext, self, other, ignored, sprite, 0.0, qn::Add(x, shadowX),
                     qn::Add(y, shadowY), xscale, yscale, snapped, SHADOW_COLOUR, SHADOW_ALPHA);
        } else {
            frame.Line(9);
            qn::Call(builtin_draw_sprite_ext, self, other, ignored, sprite, i, x, y, xscale, yscale, snapped, colour,
                     alpha);
            frame.Line(10);
            y = qn::Sub(y, qn::Member(qn::Global(global_Cam), var_verAngle));
        }
    }
    return result;
}

// function DrawSelfStacked(inst, shadowX = 0, shadowY = 0, angleStep = 5): the instance's own sprite
// with its own placement and look.
QN_SCRIPT_FUNCTION(DrawSelfStacked) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    qn::Value shadowX = arg.Default(1, 0.0), shadowY = arg.Default(2, 0.0);
    qn::Value angleStep = arg.Default(3, DEFAULT_ANGLE_STEP);
    frame.Line(3);
    const RValue& inst = arg[0];
    qn::Value sprite = qn::Member(inst, var_sprite_index), x = qn::Member(inst, var_x), y = qn::Member(inst, var_y);
    qn::Value xscale = qn::Member(inst, var_image_xscale), yscale = qn::Member(inst, var_image_yscale);
    qn::Value angle = qn::Member(inst, var_image_angle), blend = qn::Member(inst, var_image_blend);
    qn::Value alpha = qn::Member(inst, var_image_alpha);
    frame.Line(4);
    qn::Value ignored;
    qn::CallMethod(qn::Global(global_DrawSpriteStacked), self, other, ignored, sprite, x, y, xscale, yscale, angle,
                   blend, alpha, shadowX, shadowY, angleStep);
    return result;
}

QN_GLOBAL_SCRIPT_FUNCTION(scrSpriteStacking) {
    qn::Frame frame(__func__, self);
    frame.Line(1);
    qn::DefineGlobalFunction(global_DrawSpriteStacked, qnl_Script_DrawSpriteStacked);
    frame.Line(2);
    qn::DefineGlobalFunction(global_DrawSelfStacked, qnl_Script_DrawSelfStacked);
    return result;
}

}  // namespace scr_sprite_stacking
