// The drive check's stand-ins (content/drive.manifest): the run, the trail maker, the packages'
// pick-up flag and look, and the end of a dust puff, each giving only what the car, entity, player
// and town code read, so the player's car can be driven in a generated town before the menu and the
// run exist. The run builds a level-3 town at its room's start, as the real run does for a day,
// and hangs the first package of the restaurant's row on the car's rope where the car starts.
// objDriveRun also logs one line a second that scripts/drive_check.sh reads.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace drive_run {

QN_BUILTIN(event_inherited);
QN_BUILTIN(instance_create_depth);
QN_BUILTIN(instance_exists);
QN_BUILTIN(instance_number);
QN_BUILTIN(instance_destroy);
QN_BUILTIN(instance_find);
QN_BUILTIN(show_debug_message);
QN_VARIABLE(state);
QN_VARIABLE(player);
QN_VARIABLE(car);
QN_VARIABLE(ctrl);
QN_VARIABLE(forward);
QN_VARIABLE(turn);
QN_VARIABLE(boostNumber);
QN_VARIABLE(CreateCar);
QN_VARIABLE(connectedEntity);
QN_VARIABLE(otherConnectedEntity);
QN_VARIABLE(IsEventuallyConnectedTo);
QN_VARIABLE(canBeRetrieved);
QN_VARIABLE(lifetime);
QN_VARIABLE(visible);
QN_VARIABLE(x);
QN_VARIABLE(y);
QN_VARIABLE(id);
QN_VARIABLE(logStep);
QN_VARIABLE(spawnCallbacks);
QN_VARIABLE(timer);
QN_VARIABLE(deliveryTime);
QN_VARIABLE(runScore);
QN_VARIABLE(canBeDelivered);
QN_VARIABLE(AddEntityToChain);
QN_VARIABLE(phy_rotation);
QN_VARIABLE(phy_position_x);
QN_VARIABLE(phy_position_y);
QN_VARIABLE(DetachConnectedEntity);
QN_VARIABLE(image_angle);
QN_GLOBAL(Run);
QN_GLOBAL(Cam);
QN_GLOBAL(TrailCreate);
QN_GLOBAL(DrawSelfStacked);
QN_GLOBAL(GenerateLevelIntoRoom);

constexpr double OBJ_CAR_PLAYER = 3, OBJ_PACKAGE = 4, OBJ_RESTAURANT = 19, OBJ_TRAIL = 25, OBJ_PLAYER = 32,
                 OBJ_CAMERA = 35, OBJ_FENCE = 37, OBJ_HOME = 42, OBJ_BIG_ROCK = 44;
constexpr double DAY_WITH_PACKAGES = 3;  // the run state in which the player drives
constexpr double LEVEL = 3;
constexpr double DAY_STEPS = 5400;       // the run's day
constexpr double TOWN_SEED = 205;
// The restaurant's yard is centred 70 pixels right of and below it and turned by 45 degrees, its
// long sides 250 pixels from the centre: 142 pixels up and left of the restaurant is just outside
// the long side nearest the restaurant. The car faces along that side, up and to the right.
constexpr double CAR_FROM_RESTAURANT = 142, CAR_HEADING = 45, PACKAGE_BEHIND = 24;
constexpr int32_t LOG_EVERY = 60;        // steps between log lines
constexpr double PUFF_STEPS = 30;        // a puff whose maker gave it no lifetime

double Real(const RValue& v) { return RValue_ToReal(&v); }

bool Exists(ZKObjectBase* self, ZKObjectBase* other, const RValue& target) {
    qn::Value exists;
    return qn::Truth(qn::Call(builtin_instance_exists, self, other, exists, target));
}

double Count(ZKObjectBase* self, ZKObjectBase* other, double object) {
    qn::Value n;
    return Real(qn::Call(builtin_instance_number, self, other, n, object));
}

// TrailCreate(sprite, owner, layer, ...): the trail is not built yet; the car only writes members
// of what it gets, so a bare instance that draws nothing serves.
QN_SCRIPT_FUNCTION(driveTrailCreate) {
    qn::Frame frame(__func__, self);
    qn::Call(builtin_instance_create_depth, self, other, *result, 0.0, 0.0, 0.0, OBJ_TRAIL);
    qn::SetMember(*result, var_visible, qn::Value::Bool(false));
    return result;
}

QN_GLOBAL_SCRIPT_FUNCTION(scrDriveStandIns) {
    qn::Frame frame(__func__, self);
    qn::DefineGlobalFunction(global_TrailCreate, qnl_Script_driveTrailCreate);
    return result;
}

// The run of a day with packages: what the town and the cars read of the run, the camera and the
// player; the car comes with the town.
QN_EVENT_FUNCTION(objDriveRun_Create_0) {
    qn::Frame frame(__func__, self);
    qn::SetGlobal(global_Run, qn::Member(self, var_id));
    qn::SetMember(self, var_state, DAY_WITH_PACKAGES);
    qn::SetMember(self, var_logStep, 0.0);
    qn::SetMember(self, var_spawnCallbacks, qn::NewArray(self, other));
    qn::SetMember(self, var_timer, 0.0);
    qn::SetMember(self, var_deliveryTime, DAY_STEPS);
    qn::SetMember(self, var_runScore, 0.0);
    frame.Line(4);
    qn::Value camera, player;
    qn::Call(builtin_instance_create_depth, self, other, camera, qn::Member(self, var_x), qn::Member(self, var_y), 0.0,
             OBJ_CAMERA);
    qn::SetGlobal(global_Cam, camera);
    frame.Line(6);
    qn::Call(builtin_instance_create_depth, self, other, player, 0.0, 0.0, 0.0, OBJ_PLAYER);
    qn::SetMember(self, var_player, player);
}

// Room start: the day's town, from a seed whose town has a home and a big rock beside the
// restaurant, so the check's first screenshot shows every kind of thing in it. Then the car starts
// at the restaurant, just outside its yard and facing along it, with the row's first package
// taken off the row and hung on its rope behind it, so it tows from the first step.
QN_EVENT_FUNCTION(objDriveRun_Other_4) {
    qn::Frame frame(__func__, self);
    qn::Value ignored;
    qn::CallMethod(qn::Global(global_GenerateLevelIntoRoom), self, other, ignored, LEVEL, TOWN_SEED);
    frame.Line(3);
    qn::Value restaurant, package;
    qn::Call(builtin_instance_find, self, other, restaurant, OBJ_RESTAURANT, 0.0);
    qn::Call(builtin_instance_find, self, other, package, OBJ_PACKAGE, 0.0);
    if (!Exists(self, other, restaurant) || !Exists(self, other, package)) return;
    frame.Line(6);
    const double cx = Real(qn::Member(restaurant, var_x)) - CAR_FROM_RESTAURANT;
    const double cy = Real(qn::Member(restaurant, var_y)) - CAR_FROM_RESTAURANT;
    qn::Value car;
    qn::CallMethod(qn::Member(qn::Member(self, var_player), var_CreateCar), self, other, car, cx, cy);
    frame.Line(8);
    qn::CallMethod(qn::Member(package, var_DetachConnectedEntity), self, other, ignored);
    // Bodies and instances both placed and turned now: the rope's anchors are read from the
    // instances, which the world would move only at its next step.
    const double heading = CAR_HEADING * M_PI / 180;
    const struct {
        const qn::Value& instance;
        double x, y;
    } placed[] = {{car, cx, cy},
                  {package, cx - PACKAGE_BEHIND * std::cos(heading), cy + PACKAGE_BEHIND * std::sin(heading)}};
    for (const auto& p : placed) {
        qn::SetMember(p.instance, var_phy_position_x, p.x);
        qn::SetMember(p.instance, var_phy_position_y, p.y);
        qn::SetMember(p.instance, var_x, p.x);
        qn::SetMember(p.instance, var_y, p.y);
        qn::SetMember(p.instance, var_phy_rotation, -CAR_HEADING);
        qn::SetMember(p.instance, var_image_angle, CAR_HEADING);
    }
    frame.Line(16);
    qn::CallMethod(qn::Member(car, var_AddEntityToChain), self, other, ignored, package);
    qn::SetMember(qn::Global(global_Cam), var_x, cx);
    qn::SetMember(qn::Global(global_Cam), var_y, cy);
}

// Once a second: the scene's counts, where the car is and what it is told, and the package on its
// rope with its distance from the car.
QN_EVENT_FUNCTION(objDriveRun_Step_2) {
    qn::Frame frame(__func__, self);
    const double step = Real(qn::Member(self, var_logStep));
    qn::SetMember(self, var_logStep, step + 1);
    if (std::fmod(step, LOG_EVERY) != 0) return;
    frame.Line(3);
    const qn::Value car = qn::Member(qn::Member(self, var_player), var_car);
    if (!Exists(self, other, car)) return;
    const double cx = Real(qn::Member(car, var_x)), cy = Real(qn::Member(car, var_y));
    const qn::Value ctrl = qn::Member(car, var_ctrl);
    char line[320];
    const int written = std::snprintf(line, sizeof line,
                                      "drive: step=%d cars=%d packages=%d homes=%d bigrocks=%d fences=%d car=%.1f,%.1f "
                                      "forward=%.3f turn=%.3f boosts=%.2f",
                                      int(step), int(Count(self, other, OBJ_CAR_PLAYER)),
                                      int(Count(self, other, OBJ_PACKAGE)), int(Count(self, other, OBJ_HOME)),
                                      int(Count(self, other, OBJ_BIG_ROCK)), int(Count(self, other, OBJ_FENCE)), cx, cy,
                                      Real(qn::Member(ctrl, var_forward)), Real(qn::Member(ctrl, var_turn)),
                                      Real(qn::Member(car, var_boostNumber)));
    // The rest goes after what fitted (rope= names the package on the car's rope).
    const size_t n = std::min(size_t(written > 0 ? written : 0), sizeof line - 1);
    const qn::Value follower = qn::Member(car, var_connectedEntity);
    if (Exists(self, other, follower)) {
        const double px = Real(qn::Member(follower, var_x)), py = Real(qn::Member(follower, var_y));
        std::snprintf(line + n, sizeof line - n, " rope=%d package=%.1f,%.1f distance=%.1f",
                      int(Real(follower)), px, py, std::hypot(px - cx, py - cy));
    } else {
        std::snprintf(line + n, sizeof line - n, " rope=none");
    }
    qn::Value ignored;
    qn::Call(builtin_show_debug_message, self, other, ignored, qn::Value::String(line));
}

// A package's Draw as far as the check needs to see it: the rope (the entity's Draw), then the
// package's stack with its shadow, as the real Draw ends; its markers and label come with it.
QN_EVENT_FUNCTION(drivePackage_Draw_0) {
    qn::Frame frame(__func__, self);
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
    frame.Line(2);
    qn::CallMethod(qn::Global(global_DrawSelfStacked), self, other, ignored, qn::Member(self, var_id), 1.0, 1.0);
}

// A puff ends after its lifetime; the real cloud also grows, fades and drifts.
QN_EVENT_FUNCTION(driveDustCloud_Step_2) {
    qn::Frame frame(__func__, self);
    const double left = (qn::HasMember(self, var_lifetime) ? Real(qn::Member(self, var_lifetime)) : PUFF_STEPS) - 1;
    qn::SetMember(self, var_lifetime, left);
    if (left > 0) return;
    qn::Value ignored;
    qn::Call(builtin_instance_destroy, self, other, ignored);
}

// A package's Create as far as the car and the homes read it: it cannot be picked up until its
// step says so, and it is never delivered until the package's own code comes.
QN_EVENT_FUNCTION(drivePackage_Create_0) {
    qn::Frame frame(__func__, self);
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
    frame.Line(2);
    qn::SetMember(self, var_canBeRetrieved, qn::Value::Bool(false));
    qn::SetMember(self, var_canBeDelivered, qn::Value::Bool(false));
}

// It can be picked up while nothing pulls it and it is not already in the car's chain.
QN_EVENT_FUNCTION(drivePackage_Step_0) {
    qn::Frame frame(__func__, self);
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
    frame.Line(2);
    bool free = !Exists(self, other, qn::Member(self, var_otherConnectedEntity));
    if (free) {
        const qn::Value run = qn::Global(global_Run);
        const qn::Value car = Exists(self, other, run) ? qn::Member(qn::Member(run, var_player), var_car) : qn::Value();
        if (car.Kind() != VALUE_UNDEFINED && Exists(self, other, car)) {
            qn::Value connected;
            qn::CallMethod(qn::Member(self, var_IsEventuallyConnectedTo), self, other, connected, car);
            free = !qn::Truth(connected);
        }
    }
    qn::SetMember(self, var_canBeRetrieved, qn::Value::Bool(free));
}

}  // namespace drive_run
