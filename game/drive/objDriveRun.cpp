// The drive check's stand-in run (content/drive.manifest): objDriveRun gives only what the car,
// entity, package and enemy code read of the run, so the player's car can be driven in the town
// room before the menu and the run exist. Like the run, it calls its spawn callbacks once when
// deliveries begin (it is in that state from its first step), which brings the enemies in; until
// the town is generated here it stores a few of each kind itself, made as the generator makes them.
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
QN_VARIABLE(spawnCallbacks);
QN_VARIABLE(stateSeen);
QN_VARIABLE(enemyX);
QN_VARIABLE(enemyY);
QN_VARIABLE(x);
QN_VARIABLE(y);
QN_VARIABLE(id);
QN_VARIABLE(logStep);
QN_GLOBAL(Run);
QN_GLOBAL(Cam);

constexpr double OBJ_CAR_PLAYER = 3, OBJ_PACKAGE = 4, OBJ_ENEMY_SCISSORS = 7, OBJ_ROCK = 11, OBJ_ENEMY_LIGHT = 16,
                 OBJ_CAR_ENEMY_PARENT = 18, OBJ_CAR_CORPSE_PARENT = 20, OBJ_TRAIL = 25, OBJ_PLAYER = 32,
                 OBJ_CAMERA = 35, OBJ_ENEMY_HEAVY = 36;
constexpr double IDLE = 0, DAY_WITH_PACKAGES = 3;  // run states; the player drives in the second
constexpr int32_t LOG_EVERY = 60;                  // steps between log lines

double Real(const RValue& v) { return RValue_ToReal(&v); }

bool Exists(ZKObjectBase* self, ZKObjectBase* other, const RValue& target) {
    qn::Value exists;
    return qn::Truth(qn::Call(builtin_instance_exists, self, other, exists, target));
}

double Count(ZKObjectBase* self, ZKObjectBase* other, double object) {
    qn::Value n;
    return Real(qn::Call(builtin_instance_number, self, other, n, object));
}

// The spawn of one enemy: self is its record {enemyX, enemyY}; the driver makes its own car.
void Spawn(ZKObjectBase* self, ZKObjectBase* other, double driver) {
    qn::Value ignored;
    qn::Call(builtin_instance_create_depth, self, other, ignored, qn::Member(self, var_enemyX),
             qn::Member(self, var_enemyY), 0.0, driver);
}
QN_SCRIPT_FUNCTION(driveSpawnLight) {
    qn::Frame frame(__func__, self);
    Spawn(self, other, OBJ_ENEMY_LIGHT);
    return result;
}
QN_SCRIPT_FUNCTION(driveSpawnHeavy) {
    qn::Frame frame(__func__, self);
    Spawn(self, other, OBJ_ENEMY_HEAVY);
    return result;
}
QN_SCRIPT_FUNCTION(driveSpawnScissors) {
    qn::Frame frame(__func__, self);
    Spawn(self, other, OBJ_ENEMY_SCISSORS);
    return result;
}

// Enemies around the start, light ones first, then heavy, then the scissors car, as the generator
// orders them. The scissors car starts far enough off that it reaches the chain only after the drive
// check has ended, so the check's rope stays whole.
void StoreSpawns(ZKObjectBase* self) {
    const struct {
        CompiledScriptFunction spawn;
        double x, y;
    } spawns[] = {
        {qnl_Script_driveSpawnLight, 1950, 600},   {qnl_Script_driveSpawnLight, 500, 1750},
        {qnl_Script_driveSpawnLight, 2100, 1750},  {qnl_Script_driveSpawnHeavy, 450, 650},
        {qnl_Script_driveSpawnHeavy, 2300, 1200},  {qnl_Script_driveSpawnScissors, 3700, 3700},
    };
    qn::Value callbacks = qn::Member(self, var_spawnCallbacks);
    for (const auto& s : spawns) {
        const qn::Value record = qn::NewStruct({{var_enemyX, s.x}, {var_enemyY, s.y}});
        qn::SetElement(callbacks, qn::ArrayLength(callbacks), qn::MethodValue(s.spawn, qn::ObjectOf(record)), self);
    }
    qn::SetMember(self, var_spawnCallbacks, callbacks);
}

// The run of a day with packages: the camera, the player and the player's car where it stands.
QN_EVENT_FUNCTION(objDriveRun_Create_0) {
    qn::Frame frame(__func__, self);
    qn::SetGlobal(global_Run, qn::Member(self, var_id));
    qn::SetMember(self, var_state, DAY_WITH_PACKAGES);
    qn::SetMember(self, var_stateSeen, IDLE);
    qn::SetMember(self, var_spawnCallbacks, qn::NewArray(self, other));
    qn::SetMember(self, var_logStep, 0.0);
    frame.Line(4);
    qn::Value camera, player, ignored;
    qn::Call(builtin_instance_create_depth, self, other, camera, qn::Member(self, var_x), qn::Member(self, var_y), 0.0,
             OBJ_CAMERA);
    qn::SetGlobal(global_Cam, camera);
    frame.Line(6);
    qn::Call(builtin_instance_create_depth, self, other, player, 0.0, 0.0, 0.0, OBJ_PLAYER);
    qn::SetMember(self, var_player, player);
    frame.Line(8);
    qn::CallMethod(qn::Member(player, var_CreateCar), self, other, ignored, qn::Member(self, var_x),
                   qn::Member(self, var_y));
    frame.Line(10);
    StoreSpawns(self);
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

// Once a second: the scene's counts (enemy cars and wrecks of every kind), where the car is and what it is told, and the package on its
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
                                      "drive: step=%d cars=%d packages=%d rocks=%d enemies=%d wrecks=%d trails=%d "
                                      "car=%.1f,%.1f forward=%.3f turn=%.3f boosts=%.2f",
                                      int(step), int(Count(self, other, OBJ_CAR_PLAYER)),
                                      int(Count(self, other, OBJ_PACKAGE)), int(Count(self, other, OBJ_ROCK)),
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
