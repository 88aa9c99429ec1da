// scrTrail: the point of a trail and the one way to make a trail. A trail (objTrail) follows a
// point on another instance and leaves a ribbon of TrailPoints behind it; TrailCreate makes one on
// a layer at the followed instance's origin and gives it its look. Callers then set the sampling
// distance, the random scatter and the offsets on the trail they get back.
#include "content/Game_Assets.h"
#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace scr_trail {

QN_BUILTIN(instance_create_layer);
QN_VARIABLE(x);
QN_VARIABLE(y);
QN_VARIABLE(dir);
QN_VARIABLE(xtextStart);
QN_VARIABLE(xtextEnd);
QN_VARIABLE(creationTime);
QN_VARIABLE(sprite_index);
QN_VARIABLE(spriteSegments);
QN_VARIABLE(lifetime);
QN_VARIABLE(attachedInstance);
QN_VARIABLE(widthStart);
QN_VARIABLE(widthEnd);
QN_VARIABLE(colorStart);
QN_VARIABLE(colorEnd);
QN_VARIABLE(alphaStart);
QN_VARIABLE(alphaEnd);
QN_GLOBAL(TrailPoint);
QN_GLOBAL(TrailCreate);

// function TrailPoint(x, y, dir, creationTime) constructor: a point spans the whole texture
// (u 0 to 1) until its trail gives it a column.
QN_CONSTRUCTOR_FUNCTION(TrailPoint) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    // Linked here, not at file scope: a game without this script file links no entry for it.
    qn::ScriptLink script(__func__);
    qn::Constructor ctor(self, script);
    frame.Line(2);  // self.x = x; self.y = y; self.dir = dir;
    qn::SetMember(self, var_x, arg[0]);
    qn::SetMember(self, var_y, arg[1]);
    qn::SetMember(self, var_dir, arg[2]);
    frame.Line(5);  // xtextStart = 0; xtextEnd = 1;
    qn::SetMember(self, var_xtextStart, 0.0);
    qn::SetMember(self, var_xtextEnd, 1.0);
    frame.Line(7);  // self.creationTime = creationTime;
    qn::SetMember(self, var_creationTime, arg[3]);
    return result;
}

// function TrailCreate(sprite, attachedInstance, layer, lifetime, widthStart, widthEnd, colorStart,
// colorEnd, alphaStart, alphaEnd): no defaults, a missing argument is stored as undefined.
QN_VALUE_SCRIPT_FUNCTION(TrailCreate) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    qn::Value trail;
    qn::Call(builtin_instance_create_layer, self, other, trail, qn::Member(arg[1], var_x), qn::Member(arg[1], var_y),
             arg[2], asset::objTrail);
    frame.Line(3);
    qn::SetMember(trail, var_sprite_index, arg[0]);
    qn::SetMember(trail, var_spriteSegments, 1.0);
    // Argument positions in the order the trail takes them.
    const struct {
        const qn::VariableLink& name;
        int32_t argument;
    } settings[] = {
        {var_lifetime, 3},   {var_attachedInstance, 1}, {var_widthStart, 4}, {var_widthEnd, 5}, {var_colorStart, 6},
        {var_colorEnd, 7},   {var_alphaStart, 8},       {var_alphaEnd, 9},
    };
    for (const auto& s : settings) qn::SetMember(trail, s.name, arg[s.argument]);
    frame.Line(14);
    return trail;
}

QN_GLOBAL_SCRIPT_FUNCTION(scrTrail) {
    qn::Frame frame(__func__, self);
    frame.Line(1);
    qn::DefineGlobalFunction(global_TrailPoint, qnl_Script_TrailPoint);
    frame.Line(10);
    qn::DefineGlobalFunction(global_TrailCreate, qnl_Script_TrailCreate);
    return result;
}

}  // namespace scr_trail
