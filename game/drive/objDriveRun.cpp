// The drive check's stand-in run (content/drive.manifest): objDriveRun gives only what the car,
// entity, package, enemy and town code read of the run, so the player's car can be driven in a
// generated town before the menu and the run exist. It builds a level-3 town at its room's start,
// as the real run does for a day, and hangs the first package of the restaurant's row on the car's
// rope where the car starts. Like the run, it calls the town's spawn callbacks once when deliveries
// begin (it is in that state from its first step), which brings the enemies in. It also logs one
// line a second that scripts/drive_check.sh reads.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace drive_run {

QN_BUILTIN(instance_create_depth);
QN_BUILTIN(instance_exists);
QN_BUILTIN(instance_number);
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
QN_VARIABLE(x);
QN_VARIABLE(y);
QN_VARIABLE(id);
QN_VARIABLE(logStep);
QN_VARIABLE(spawnCallbacks);
QN_VARIABLE(stateSeen);
QN_VARIABLE(timer);
QN_VARIABLE(deliveryTime);
QN_VARIABLE(runScore);
QN_VARIABLE(AddEntityToChain);
QN_VARIABLE(phy_rotation);
QN_VARIABLE(phy_position_x);
QN_VARIABLE(phy_position_y);
QN_VARIABLE(DetachConnectedEntity);
QN_VARIABLE(image_angle);
QN_GLOBAL(Run);
QN_GLOBAL(Cam);
QN_GLOBAL(GenerateLevelIntoRoom);

constexpr double OBJ_CAR_PLAYER = 3, OBJ_PACKAGE = 4, OBJ_CAR_ENEMY_PARENT = 18, OBJ_RESTAURANT = 19,
                 OBJ_CAR_CORPSE_PARENT = 20, OBJ_TRAIL = 25, OBJ_PLAYER = 32, OBJ_CAMERA = 35, OBJ_FENCE = 37,
                 OBJ_HOME = 42, OBJ_BIG_ROCK = 44;
constexpr double IDLE = 0, DAY_WITH_PACKAGES = 3;  // run states; the player drives in the second
constexpr double LEVEL = 3;
constexpr double DAY_STEPS = 5400;       // the run's day
constexpr double TOWN_SEED = 205;
// The restaurant's yard is centred 70 pixels right of and below it and turned by 45 degrees, its
// long sides 250 pixels from the centre: 142 pixels up and left of the restaurant is just outside
// the long side nearest the restaurant. The car faces along that side, up and to the right.
constexpr double CAR_FROM_RESTAURANT = 142, CAR_HEADING = 45, PACKAGE_BEHIND = 24;
constexpr int32_t LOG_EVERY = 60;        // steps between log lines

double Real(const RValue& v) { return RValue_ToReal(&v); }

bool Exists(ZKObjectBase* self, ZKObjectBase* other, const RValue& target) {
    qn::Value exists;
    return qn::Truth(qn::Call(builtin_instance_exists, self, other, exists, target));
}

double Count(ZKObjectBase* self, ZKObjectBase* other, double object) {
    qn::Value n;
    return Real(qn::Call(builtin_instance_number, self, other, n, object));
}

// The run of a day with packages: what the town and the cars read of the run, the camera and the
// player; the car comes with the town.
QN_EVENT_FUNCTION(objDriveRun_Create_0) {
    qn::Frame frame(__func__, self);
    qn::SetGlobal(global_Run, qn::Member(self, var_id));
    qn::SetMember(self, var_state, DAY_WITH_PACKAGES);
    qn::SetMember(self, var_stateSeen, IDLE);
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

// On entering the deliveries' state, every spawn callback once, in order; then none are left.
QN_EVENT_FUNCTION(objDriveRun_Step_0) {
    qn::Frame frame(__func__, self);
    const qn::Value state = qn::Member(self, var_state);
    const bool entered = qn::Equal(state, DAY_WITH_PACKAGES) && !qn::Equal(qn::Member(self, var_stateSeen), state);
    qn::SetMember(self, var_stateSeen, state);
    if (!entered) return;
    frame.Line(4);
    // Read anew each time round: a callback may add to the array.
    for (int32_t i = 0; i < qn::ArrayLength(qn::Member(self, var_spawnCallbacks)); ++i) {
        qn::Value ignored;
        qn::CallMethod(qn::Element(qn::Member(self, var_spawnCallbacks), i), self, other, ignored);
    }
    frame.Line(6);
    qn::ResizeArray(qn::Member(self, var_spawnCallbacks), 0);
}

// Once a second: the scene's counts (the town's, and enemy cars and wrecks of every kind), where the car is and what it is told, and the package on its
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
    char line[384];
    const int written = std::snprintf(line, sizeof line,
                                      "drive: step=%d cars=%d packages=%d homes=%d bigrocks=%d fences=%d enemies=%d "
                                      "wrecks=%d trails=%d car=%.1f,%.1f forward=%.3f turn=%.3f boosts=%.2f",
                                      int(step), int(Count(self, other, OBJ_CAR_PLAYER)),
                                      int(Count(self, other, OBJ_PACKAGE)), int(Count(self, other, OBJ_HOME)),
                                      int(Count(self, other, OBJ_BIG_ROCK)), int(Count(self, other, OBJ_FENCE)),
                                      int(Count(self, other, OBJ_CAR_ENEMY_PARENT)),
                                      int(Count(self, other, OBJ_CAR_CORPSE_PARENT)), int(Count(self, other, OBJ_TRAIL)),
                                      cx, cy,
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

}  // namespace drive_run
