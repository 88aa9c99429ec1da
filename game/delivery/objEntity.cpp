// objEntity: the base of every body that can hang in a rope chain (the cars and the packages).
// A leader pulls at most one follower through a rope joint it owns; the follower knows its leader,
// so chains are doubly linked through instance variables. The entity also cuts a rope that crosses
// a scissors hitbox, draws its rope, throws dust when it moves fast in view, keeps its velocity of
// the last step for collision handlers and sets its depth from y.
#include "content/Game_Assets.h"
#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_entity {

QN_BUILTIN(event_inherited);
QN_BUILTIN(instance_exists);
QN_BUILTIN(instance_create_depth);
QN_BUILTIN(point_distance);
QN_BUILTIN(point_direction);
QN_BUILTIN(point_in_rectangle);
QN_BUILTIN(lengthdir_x);
QN_BUILTIN(lengthdir_y);
QN_BUILTIN(random);
QN_BUILTIN(random_range);
QN_BUILTIN(camera_get_view_x);
QN_BUILTIN(camera_get_view_y);
QN_BUILTIN(camera_get_view_width);
QN_BUILTIN(camera_get_view_height);
QN_BUILTIN(physics_joint_rope_create);
QN_BUILTIN(physics_joint_delete);
QN_BUILTIN(physics_joint_get_value);
QN_BUILTIN(collision_line);
QN_BUILTIN(draw_sprite_ext);
QN_BUILTIN(sprite_get_width);
QN_VARIABLE(joint);
QN_VARIABLE(connectedEntity);
QN_VARIABLE(otherConnectedEntity);
QN_VARIABLE(phySpeedPrevX);
QN_VARIABLE(phySpeedPrevY);
QN_VARIABLE(ConnectEntity);
QN_VARIABLE(DetachConnectedEntity);
QN_VARIABLE(IsEventuallyConnectedTo);
QN_VARIABLE(AddEntityToChain);
QN_VARIABLE(GetLastEntityInChain);
QN_VARIABLE(GetInConnectionPos);
QN_VARIABLE(GetOutConnectionPos);
QN_VARIABLE(IsDoingSnipAnimation);
QN_VARIABLE(StartSnipAnimation);
QN_VARIABLE(car);
QN_VARIABLE(xx);
QN_VARIABLE(yy);
QN_VARIABLE(xSpeed);
QN_VARIABLE(ySpeed);
QN_VARIABLE(x);
QN_VARIABLE(y);
QN_VARIABLE(id);
QN_VARIABLE(depth);
QN_VARIABLE(phy_speed);
QN_VARIABLE(phy_speed_x);
QN_VARIABLE(phy_speed_y);
QN_BUILTIN_VARIABLE(view_camera);
QN_GLOBAL(Vec);
QN_GLOBAL(SoundPlay);

constexpr double FIRST_ROPE = 80, LATER_ROPE = 40;
constexpr int32_t MAX_LINKS = 1000;
constexpr double VIEW_MARGIN = 20;

void Inherited(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
}

bool Exists(ZKObjectBase* self, ZKObjectBase* other, const RValue& target) {
    qn::Value exists;
    return qn::Truth(qn::Call(builtin_instance_exists, self, other, exists, target));
}

bool IsUndefined(const RValue& v) { return RValue_Kind(&v) == VALUE_UNDEFINED; }

// target.method(args...): the entity methods are bound, so the call's self is the method's own.
template <typename... A>
qn::Value Invoke(ZKObjectBase* self, ZKObjectBase* other, const RValue& target, const qn::VariableLink& method,
                 const A&... a) {
    qn::Value r;
    qn::CallMethod(qn::Member(target, method), self, other, r, a...);
    return r;
}
template <typename... A>
qn::Value InvokeOwn(ZKObjectBase* self, ZKObjectBase* other, const qn::VariableLink& method, const A&... a) {
    qn::Value r;
    qn::CallMethod(qn::Member(self, method), self, other, r, a...);
    return r;
}

// The rope's anchors now, in room pixels: on the leader (0, 1), then on the follower (2, 3).
void RopeEnds(ZKObjectBase* self, ZKObjectBase* other, const RValue& joint, qn::Value (&v)[4]) {
    for (int32_t i = 0; i < 4; ++i) qn::Call(builtin_physics_joint_get_value, self, other, v[i], joint, double(i));
}


// ConnectEntity(entity, length = undefined): a rope to entity, replacing the one to a previous
// follower; without a length it is as long as the anchors are apart now.
QN_NAMED_SCRIPT_FUNCTION(ConnectEntity, anon_qnl_Object_objEntity_Create_0_329189_qnl_Object_objEntity_Create_0) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    const RValue& entity = arg[0];
    frame.Line(2);  // if (joint != undefined) DetachConnectedEntity();
    if (!IsUndefined(qn::Member(self, var_joint))) InvokeOwn(self, other, var_DetachConnectedEntity);
    frame.Line(3);  // connectedEntity = entity; if (instance_exists(entity)) entity.otherConnectedEntity = id;
    qn::SetMember(self, var_connectedEntity, entity);
    if (Exists(self, other, entity)) qn::SetMember(entity, var_otherConnectedEntity, qn::Member(self, var_id));
    frame.Line(4);  // var a = GetInConnectionPos(), b = entity.GetOutConnectionPos();
    const qn::Value a = InvokeOwn(self, other, var_GetInConnectionPos);
    const qn::Value b = Invoke(self, other, entity, var_GetOutConnectionPos);
    const qn::Value ax = qn::Member(a, var_xx), ay = qn::Member(a, var_yy);
    const qn::Value bx = qn::Member(b, var_xx), by = qn::Member(b, var_yy);
    frame.Line(5);  // var len = length ?? point_distance(a.xx, a.yy, b.xx, b.yy);
    qn::Value length;
    if (qn::IsNullish(arg[1]))
        qn::Call(builtin_point_distance, self, other, length, ax, ay, bx, by);
    else
        length = arg.Copy(1);
    frame.Line(6);  // joint = physics_joint_rope_create(id, entity, a.xx, a.yy, b.xx, b.yy, len, true);
    qn::Value joint;
    qn::Call(builtin_physics_joint_rope_create, self, other, joint, qn::Member(self, var_id), entity, ax, ay, bx, by,
             length, qn::Value::Bool(true));
    qn::SetMember(self, var_joint, joint);
    return result;
}

// DetachConnectedEntity(): the rope to the follower goes, and both sides forget the link.
QN_NAMED_SCRIPT_FUNCTION(DetachConnectedEntity, anon_qnl_Object_objEntity_Create_0_920190_qnl_Object_objEntity_Create_0) {
    qn::Frame frame(__func__, self);
    frame.Line(2);  // if (joint == undefined) return;
    const qn::Value joint = qn::Member(self, var_joint);
    if (IsUndefined(joint)) return result;
    frame.Line(3);  // physics_joint_delete(joint); joint = undefined;
    qn::Value ignored;
    qn::Call(builtin_physics_joint_delete, self, other, ignored, joint);
    qn::SetMember(self, var_joint, qn::Undefined());
    frame.Line(4);  // connectedEntity.otherConnectedEntity = noone; connectedEntity = noone;
    const qn::Value follower = qn::Member(self, var_connectedEntity);
    if (Exists(self, other, follower)) qn::SetMember(follower, var_otherConnectedEntity, qn::noone);
    qn::SetMember(self, var_connectedEntity, qn::noone);
    return result;
}

// IsEventuallyConnectedTo(entity): entity is met walking the followers or the leaders (each walk
// at most 1000 links, so a chain looped into itself cannot hang the game).
QN_NAMED_VALUE_SCRIPT_FUNCTION(IsEventuallyConnectedTo, anon_qnl_Object_objEntity_Create_0_1159191_qnl_Object_objEntity_Create_0) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    for (const qn::VariableLink* link : {&var_connectedEntity, &var_otherConnectedEntity}) {
        frame.Line(2);  // var cur = connectedEntity (then otherConnectedEntity), count = 0;
        qn::Value cur = qn::Member(self, *link);
        for (int32_t count = 0; Exists(self, other, cur) && count < MAX_LINKS; ++count) {
            if (qn::Equal(cur, arg[0])) return qn::Value::Bool(true);
            cur = qn::Member(cur, *link);
        }
    }
    return qn::Value::Bool(false);
}

// AddEntityToChain(entity): behind the chain's last entity; 80 pixels of rope behind the head
// itself, 40 behind a package.
QN_NAMED_SCRIPT_FUNCTION(AddEntityToChain, anon_qnl_Object_objEntity_Create_0_1648192_qnl_Object_objEntity_Create_0) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);  // var last = GetLastEntityInChain();
    const qn::Value last = InvokeOwn(self, other, var_GetLastEntityInChain);
    // A chain looped into itself has no last entity: nothing is hung on it.
    if (!Exists(self, other, last)) return result;
    frame.Line(3);  // var len = (last == id) ? 80 : 40;
    const double length = qn::Equal(last, qn::Member(self, var_id)) ? FIRST_ROPE : LATER_ROPE;
    frame.Line(4);  // last.ConnectEntity(entity, len);
    Invoke(self, other, last, var_ConnectEntity, arg[0], length);
    return result;
}

// GetLastEntityInChain(): the last follower of the chain this entity heads; its own id when it is
// alone; undefined after 1000 links.
QN_NAMED_VALUE_SCRIPT_FUNCTION(GetLastEntityInChain, anon_qnl_Object_objEntity_Create_0_1877193_qnl_Object_objEntity_Create_0) {
    qn::Frame frame(__func__, self);
    frame.Line(2);  // if (!instance_exists(connectedEntity) && !instance_exists(otherConnectedEntity)) return id;
    qn::Value cur = qn::Member(self, var_connectedEntity);
    if (!Exists(self, other, cur) && !Exists(self, other, qn::Member(self, var_otherConnectedEntity)))
        return qn::Member(self, var_id);
    // A leader without a follower is the last of its own part of the chain.
    if (!Exists(self, other, cur)) return qn::Member(self, var_id);
    for (int32_t count = 0; count < MAX_LINKS; ++count) {
        frame.Line(5);  // if (!instance_exists(cur.connectedEntity)) return cur; cur = cur.connectedEntity;
        qn::Value next = qn::Member(cur, var_connectedEntity);
        if (!Exists(self, other, next)) return cur;
        cur = std::move(next);
    }
    return qn::Value();
}

// GetInConnectionPos() / GetOutConnectionPos(): the entity's origin, as a new Vec.
qn::Value OriginPoint(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value point;
    qn::New(qn::Global(global_Vec), self, other, point, qn::Member(self, var_x), qn::Member(self, var_y));
    return point;
}
QN_NAMED_VALUE_SCRIPT_FUNCTION(GetInConnectionPos, anon_qnl_Object_objEntity_Create_0_2279194_qnl_Object_objEntity_Create_0) {
    qn::Frame frame(__func__, self);
    frame.Line(2);  // return new Vec(x, y);
    return OriginPoint(self, other);
}
QN_NAMED_VALUE_SCRIPT_FUNCTION(GetOutConnectionPos, anon_qnl_Object_objEntity_Create_0_2380195_qnl_Object_objEntity_Create_0) {
    qn::Frame frame(__func__, self);
    frame.Line(2);  // return new Vec(x, y);
    return OriginPoint(self, other);
}

QN_EVENT_FUNCTION(objEntity_Create_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // joint = undefined; connectedEntity = noone; otherConnectedEntity = noone;
    qn::SetMember(self, var_joint, qn::Undefined());
    qn::SetMember(self, var_connectedEntity, qn::noone);
    qn::SetMember(self, var_otherConnectedEntity, qn::noone);
    frame.Line(3);  // phySpeedPrevX = phy_speed_x; phySpeedPrevY = phy_speed_y;
    qn::SetMember(self, var_phySpeedPrevX, qn::Member(self, var_phy_speed_x));
    qn::SetMember(self, var_phySpeedPrevY, qn::Member(self, var_phy_speed_y));
    frame.Line(4);  // ConnectEntity = function(entity, length) {...}; and the six others;
    const struct {
        const qn::VariableLink& name;
        CompiledScriptFunction function;
    } methods[] = {
        {var_ConnectEntity, ConnectEntity},
        {var_DetachConnectedEntity, DetachConnectedEntity},
        {var_IsEventuallyConnectedTo, IsEventuallyConnectedTo},
        {var_AddEntityToChain, AddEntityToChain},
        {var_GetLastEntityInChain, GetLastEntityInChain},
        {var_GetInConnectionPos, GetInConnectionPos},
        {var_GetOutConnectionPos, GetOutConnectionPos},
    };
    for (const auto& m : methods) qn::SetMember(self, m.name, qn::MethodValue(m.function, self));
}

// Dust behind an entity faster than one pixel per step, inside the view grown by 20 pixels, with a
// chance of 2 per cent per pixel per step above 1; then the velocity is kept for the next step.
QN_EVENT_FUNCTION(objEntity_Step_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // if (phy_speed > 1 && random(1) < 0.1 * (phy_speed - 1) / 5) {
    const qn::Value speed = qn::Member(self, var_phy_speed);
    qn::Value roll;
    if (!IsUndefined(speed) && qn::Greater(speed, 1.0) &&
        qn::Less(qn::Call(builtin_random, self, other, roll, 1.0), qn::Divide(qn::Mul(0.1, qn::Sub(speed, 1.0)), 5.0))) {
        frame.Line(3);
        const qn::Value cam = qn::BuiltIn(self, bvar_view_camera, 0);
        qn::Value vx, vy, vw, vh, inside;
        qn::Call(builtin_camera_get_view_x, self, other, vx, cam);
        qn::Call(builtin_camera_get_view_y, self, other, vy, cam);
        qn::Call(builtin_camera_get_view_width, self, other, vw, cam);
        qn::Call(builtin_camera_get_view_height, self, other, vh, cam);
        frame.Line(8);
        qn::Call(builtin_point_in_rectangle, self, other, inside, qn::Member(self, var_x), qn::Member(self, var_y),
                 qn::Sub(vx, VIEW_MARGIN), qn::Sub(vy, VIEW_MARGIN), qn::Add(qn::Add(vx, vw), VIEW_MARGIN),
                 qn::Add(qn::Add(vy, vh), VIEW_MARGIN));
        if (qn::Truth(inside)) {
            frame.Line(9);  // var puff = instance_create_depth(x, y - 1, depth - 1, objDustCloud);
            qn::Value puff, dir, dx, dy;
            qn::Call(builtin_instance_create_depth, self, other, puff, qn::Member(self, var_x),
                     qn::Sub(qn::Member(self, var_y), 1.0), qn::Sub(qn::Member(self, var_depth), 1.0),
                     asset::objDustCloud);
            frame.Line(10);  // var dir = point_direction(0, 0, phy_speed_x, phy_speed_y);
            qn::Call(builtin_point_direction, self, other, dir, 0.0, 0.0, qn::Member(self, var_phy_speed_x),
                     qn::Member(self, var_phy_speed_y));
            frame.Line(11);  // puff.xSpeed = lengthdir_x(phy_speed, dir); puff.ySpeed = lengthdir_y(phy_speed, dir);
            qn::Call(builtin_lengthdir_x, self, other, dx, speed, dir);
            qn::Call(builtin_lengthdir_y, self, other, dy, speed, dir);
            qn::SetMember(puff, var_xSpeed, dx);
            qn::SetMember(puff, var_ySpeed, dy);
        }
    }
    frame.Line(15);  // phySpeedPrevX = phy_speed_x; phySpeedPrevY = phy_speed_y;
    qn::SetMember(self, var_phySpeedPrevX, qn::Member(self, var_phy_speed_x));
    qn::SetMember(self, var_phySpeedPrevY, qn::Member(self, var_phy_speed_y));
}

// depth = -y; a rope that crosses a scissors hitbox is cut, with the snip shown and its sound.
QN_EVENT_FUNCTION(objEntity_Step_2) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // depth = -y;
    qn::SetMember(self, var_depth, qn::Sub(0.0, qn::Member(self, var_y)));
    frame.Line(3);  // if (joint == undefined) return;
    const qn::Value joint = qn::Member(self, var_joint);
    if (IsUndefined(joint)) return;
    qn::Value ends[4], hitbox;
    RopeEnds(self, other, joint, ends);
    frame.Line(5);
    qn::Call(builtin_collision_line, self, other, hitbox, ends[0], ends[1], ends[2], ends[3], asset::objScissorHitbox,
             qn::Value::Bool(true), qn::Value::Bool(true));
    if (!Exists(self, other, hitbox)) return;
    frame.Line(7);  // if (!hitbox.car.IsDoingSnipAnimation()) hitbox.car.StartSnipAnimation();
    const qn::Value scissors = qn::Member(hitbox, var_car);
    if (!qn::Truth(Invoke(self, other, scissors, var_IsDoingSnipAnimation)))
        Invoke(self, other, scissors, var_StartSnipAnimation);
    frame.Line(8);  // DetachConnectedEntity();
    InvokeOwn(self, other, var_DetachConnectedEntity);
    frame.Line(9);  // SoundPlay(sndRopeCut, random_range(0.9, 1.1));
    qn::Value pitch, ignored;
    qn::Call(builtin_random_range, self, other, pitch, 0.9, 1.1);
    qn::CallMethod(qn::Global(global_SoundPlay), self, other, ignored, asset::sndRopeCut, pitch, qn::Undefined(),
                   qn::Undefined());
}

// Fences and entities touch: the event's existence is what joins them.
QN_EVENT_FUNCTION(objEntity_Collision_objFence) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
}

// The rope: sprite 25 from the leader's anchor, turned to the follower's and stretched to it.
QN_EVENT_FUNCTION(objEntity_Draw_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // if (joint == undefined) return;
    const qn::Value joint = qn::Member(self, var_joint);
    if (IsUndefined(joint)) return;
    qn::Value ends[4], dir, dist, width, ignored;
    RopeEnds(self, other, joint, ends);
    frame.Line(4);
    qn::Call(builtin_point_direction, self, other, dir, ends[0], ends[1], ends[2], ends[3]);
    qn::Call(builtin_point_distance, self, other, dist, ends[0], ends[1], ends[2], ends[3]);
    frame.Line(5);
    qn::Call(builtin_sprite_get_width, self, other, width, asset::sprRope);
    qn::Call(builtin_draw_sprite_ext, self, other, ignored, asset::sprRope, 0.0, ends[0], ends[1],
             qn::Divide(dist, width), 1.0, dir, qn::c_white, 1.0);
}

// The rope to the follower goes. A leader that still pulls this entity lets go of it too: the
// world deletes a joint with its body, and the leader must not read or delete it afterwards.
QN_EVENT_FUNCTION(objEntity_CleanUp_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // DetachConnectedEntity();
    InvokeOwn(self, other, var_DetachConnectedEntity);
    const qn::Value leader = qn::Member(self, var_otherConnectedEntity);
    if (Exists(self, other, leader) && qn::Equal(qn::Member(leader, var_connectedEntity), qn::Member(self, var_id)))
        Invoke(self, other, leader, var_DetachConnectedEntity);
}

}  // namespace obj_entity
