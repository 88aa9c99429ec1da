// The drive check's start (content/drive.manifest): objDriveStart sets up a scene in which the
// player's car can be driven at once, through the real run. In the game room, which the drive data
// makes the first, it makes the camera and starts a run whose first day is day 3, from a fixed
// seed of the game's generator, so the town is always the same (it has a home and a big rock
// beside the restaurant). Once the day's town waits for the start press, it puts the car just
// outside the restaurant's yard with the row's first package on its rope; the start press (the
// check's first key) then starts the day, and with a package already on the car the run goes on
// to its deliveries at once, which brings the town's enemies in. From then on it logs one line a
// second that scripts/drive_check.sh reads.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "content/Game_Assets.h"
#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace drive_start {

QN_BUILTIN(instance_create_depth);
QN_BUILTIN(instance_exists);
QN_BUILTIN(instance_number);
QN_BUILTIN(instance_find);
QN_BUILTIN(random_set_seed);
QN_BUILTIN(show_debug_message);
QN_VARIABLE(state);
QN_VARIABLE(player);
QN_VARIABLE(car);
QN_VARIABLE(ctrl);
QN_VARIABLE(forward);
QN_VARIABLE(turn);
QN_VARIABLE(boostNumber);
QN_VARIABLE(connectedEntity);
QN_VARIABLE(currentLevelNumber);
QN_VARIABLE(x);
QN_VARIABLE(y);
QN_VARIABLE(logStep);
QN_VARIABLE(placed);
QN_VARIABLE(AddEntityToChain);
QN_VARIABLE(phy_rotation);
QN_VARIABLE(phy_position_x);
QN_VARIABLE(phy_position_y);
QN_VARIABLE(DetachConnectedEntity);
QN_VARIABLE(image_angle);
QN_GLOBAL(Run);
QN_GLOBAL(Cam);
QN_GLOBAL(StartNewRun);

constexpr double WAITING_TO_START = 1, DELIVERING = 3;  // the run's states
constexpr double DAY_BEFORE = 2;         // the run's first day is the one after it: day 3
// The game's generator seeded so that the run's level seed gives a town with a home and a big rock
// beside the restaurant, for the check's first screenshot.
constexpr double GENERATOR_SEED = 205;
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

// Made again by every restart of the room: the camera and the run are made only once.
QN_EVENT_FUNCTION(objDriveStart_Create_0) {
    qn::Frame frame(__func__, self);
    qn::SetMember(self, var_placed, qn::Value::Bool(false));
    qn::SetMember(self, var_logStep, 0.0);
    if (Exists(self, other, qn::Value(asset::objCamera))) return;
    frame.Line(4);  // global.Cam = instance_create_depth(0, 0, 0, objCamera);
    qn::Value camera;
    qn::Call(builtin_instance_create_depth, self, other, camera, 0.0, 0.0, 0.0, asset::objCamera);
    qn::SetGlobal(global_Cam, camera);
}

// The car just outside the restaurant's yard and facing along it, with the row's first package
// taken off the row and hung on its rope behind it, so it tows from the day's first step.
void PlaceCarWithPackage(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value restaurant, package, ignored;
    qn::Call(builtin_instance_find, self, other, restaurant, asset::objRestaurant, 0.0);
    qn::Call(builtin_instance_find, self, other, package, asset::objPackage, 0.0);
    const qn::Value car = qn::Member(qn::Member(qn::Global(global_Run), var_player), var_car);
    if (!Exists(self, other, restaurant) || !Exists(self, other, package) || !Exists(self, other, car)) return;
    const double cx = Real(qn::Member(restaurant, var_x)) - CAR_FROM_RESTAURANT;
    const double cy = Real(qn::Member(restaurant, var_y)) - CAR_FROM_RESTAURANT;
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
    qn::CallMethod(qn::Member(car, var_AddEntityToChain), self, other, ignored, package);
    qn::SetMember(qn::Global(global_Cam), var_x, cx);
    qn::SetMember(qn::Global(global_Cam), var_y, cy);
}

// The first begin step starts the run (its room start would come too soon from the room's
// creation); the run's day 3 is built when the room starts again. Once that day waits, the car is
// placed, before the step in which the package finds it is on the car.
QN_EVENT_FUNCTION(objDriveStart_Step_1) {
    qn::Frame frame(__func__, self);
    const qn::Value run = qn::Global(global_Run);
    if (!Exists(self, other, run)) {
        frame.Line(3);
        qn::Value ignored;
        qn::Call(builtin_random_set_seed, self, other, ignored, GENERATOR_SEED);
        qn::CallMethod(qn::Global(global_StartNewRun), self, other, ignored);
        qn::SetMember(qn::Global(global_Run), var_currentLevelNumber, DAY_BEFORE);
        return;
    }
    if (qn::Truth(qn::Member(self, var_placed)) || !qn::Equal(qn::Member(run, var_state), WAITING_TO_START)) return;
    frame.Line(10);
    PlaceCarWithPackage(self, other);
    qn::SetMember(self, var_placed, qn::Value::Bool(true));
}

// Once a second from the start of the deliveries: the scene's counts (the town's, and enemy cars and wrecks of every kind), where the car is and what it is told, and the package on its
// rope with its distance from the car.
QN_EVENT_FUNCTION(objDriveStart_Step_2) {
    qn::Frame frame(__func__, self);
    const qn::Value run = qn::Global(global_Run);
    if (!Exists(self, other, run) || !qn::Equal(qn::Member(run, var_state), DELIVERING)) return;
    const double step = Real(qn::Member(self, var_logStep));
    qn::SetMember(self, var_logStep, step + 1);
    if (std::fmod(step, LOG_EVERY) != 0) return;
    frame.Line(3);
    const qn::Value car = qn::Member(qn::Member(run, var_player), var_car);
    if (!Exists(self, other, car)) return;
    const double cx = Real(qn::Member(car, var_x)), cy = Real(qn::Member(car, var_y));
    const qn::Value ctrl = qn::Member(car, var_ctrl);
    char line[384];
    const int written = std::snprintf(
        line, sizeof line,
        "drive: step=%d cars=%d packages=%d homes=%d bigrocks=%d fences=%d enemies=%d "
        "wrecks=%d trails=%d car=%.1f,%.1f forward=%.3f turn=%.3f boosts=%.2f",
        int(step), int(Count(self, other, asset::objCarPlayer)), int(Count(self, other, asset::objPackage)),
        int(Count(self, other, asset::objHome)), int(Count(self, other, asset::objBigRock)),
        int(Count(self, other, asset::objFence)), int(Count(self, other, asset::objCarEnemyParent)),
        int(Count(self, other, asset::objCarCorpseParent)), int(Count(self, other, asset::objTrail)), cx, cy,
        Real(qn::Member(ctrl, var_forward)), Real(qn::Member(ctrl, var_turn)), Real(qn::Member(car, var_boostNumber)));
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

}  // namespace drive_start
