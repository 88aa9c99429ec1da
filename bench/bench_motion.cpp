// The motion phase as a room runs it: 100,000 instances whose speed, direction, friction, gravity
// and gravity direction game code set through the kit, stepped by the phase that applies friction
// and gravity, the path step and the move by hspeed and vspeed (goal: at most 4 ms a step). Beside
// it, the same arithmetic over plain records in a C++ loop.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_Variables.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/step/Step_Main.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/runtime/variables/Variable_BuiltInOrder.h"
#include "runner/startup/Startup_Floor.h"

QN_BUILTIN_VARIABLE(speed);
QN_BUILTIN_VARIABLE(direction);
QN_BUILTIN_VARIABLE(friction);
QN_BUILTIN_VARIABLE(gravity);
QN_BUILTIN_VARIABLE(gravity_direction);

namespace {

constexpr int32_t MOVERS = 100000;
constexpr int32_t MOVER_OBJECT = 0;

// Each mover's motion as game code would give it in its create event: a speed and direction of its
// own, a little friction, and gravity pulling down and a little to one side.
double StartSpeed(int32_t i) { return 2.0 + (i % 7) * 0.5; }
double StartDirection(int32_t i) { return double((i * 37) % 360); }
constexpr double FRICTION = 0.01;
constexpr double GRAVITY = 0.05;
constexpr double GRAVITY_DIRECTION = 265;

class MotionRoom {
public:
    MotionRoom() {
        Runner_InstallHooks();
        Object_Add(MOVER_OBJECT)->name = "objMover";
        Variable_InitBuiltIns();
        Instance_RegisterBuiltInVariables();
        Kit_LinkAll(nullptr, 0);
        Common_SetCurrentRoom(&m_room);
        instances.reserve(MOVERS);
        for (int32_t i = 0; i < MOVERS; ++i) {
            auto* instance = new CInstance(float(i % 1000), float(i / 1000), 100001 + i, MOVER_OBJECT, true);
            m_room.InsertActive(instance);
            instances.push_back(instance);
            qn::SetBuiltIn(instance, bvar_direction, StartDirection(i));
            qn::SetBuiltIn(instance, bvar_speed, StartSpeed(i));
            qn::SetBuiltIn(instance, bvar_friction, FRICTION);
            qn::SetBuiltIn(instance, bvar_gravity, GRAVITY);
            qn::SetBuiltIn(instance, bvar_gravity_direction, GRAVITY_DIRECTION);
        }
    }
    ~MotionRoom() {
        for (CInstance* instance : instances) instance->FreeNow(false);
        Common_SetCurrentRoom(nullptr);
        Kit_UnlinkAll();
        Variable_FreeBuiltIns();
        Object_FreeAll();
        InstanceLists_ResetForTest();
    }
    std::vector<CInstance*> instances;

private:
    CRoom m_room;
};

void BM_MotionPhase100000Instances(benchmark::State& state) {
    MotionRoom room;
    for (auto _ : state) HandleMotion();
    double check = 0;
    for (const CInstance* instance : room.instances) check += instance->x + instance->y + instance->speed;
    benchmark::DoNotOptimize(check);
    if (!(room.instances[1]->y != 0 && room.instances[1]->speed > 0)) state.SkipWithError("the instances did not move");
    state.counters["instances"] = MOVERS;
    state.counters["moves"] = benchmark::Counter(double(state.iterations()) * MOVERS, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MotionPhase100000Instances)->Unit(benchmark::kMillisecond);

// The same motion on plain records: friction, gravity, both velocity descriptions kept in step
// with the same snapping, then the move.
struct PlainMover {
    float x, y, speed, direction, hspeed, vspeed, friction, gravity, gravityDirection;
};

constexpr double PLAIN_DEGREES_TO_RADIANS = double(3.1415927f / 180.0f);

double PlainSnap(double v) {
    const double whole = std::nearbyint(v);
    return std::fabs(v - whole) < 0.0001 ? whole : v;
}
void PlainHVFromSpeed(PlainMover& m) {
    const double r = double(m.direction) * PLAIN_DEGREES_TO_RADIANS;
    m.hspeed = float(PlainSnap(m.speed * std::cos(r)));
    m.vspeed = float(PlainSnap(-m.speed * std::sin(r)));
}
void PlainSpeedFromHV(PlainMover& m) {
    double heading = 0;
    if (m.hspeed == 0) {
        heading = m.vspeed > 0 ? 270.0 : (m.vspeed < 0 ? 90.0 : 0.0);
    } else {
        const double t = std::atan2(double(m.vspeed), double(m.hspeed)) / PLAIN_DEGREES_TO_RADIANS;
        heading = t <= 0 ? -t : 360.0 - t;
    }
    m.direction = float(std::fmod(PlainSnap(heading), 360.0));
    m.speed = float(PlainSnap(std::sqrt(double(m.hspeed) * m.hspeed + double(m.vspeed) * m.vspeed)));
}

void BM_PlainLoopMotion100000Records(benchmark::State& state) {
    std::vector<PlainMover> movers(MOVERS);
    for (int32_t i = 0; i < MOVERS; ++i) {
        PlainMover& m = movers[size_t(i)];
        m = {float(i % 1000), float(i / 1000), float(StartSpeed(i)), float(StartDirection(i)), 0, 0,
             float(FRICTION), float(GRAVITY), float(GRAVITY_DIRECTION)};
        PlainHVFromSpeed(m);
    }
    for (auto _ : state) {
        for (PlainMover& m : movers) {
            if (m.friction != 0 && m.speed != 0) {
                const float n = m.speed > 0 ? m.speed - m.friction : m.speed + m.friction;
                m.speed = (m.speed > 0 && n < 0) || (m.speed < 0 && n > 0) ? 0 : n;
                PlainHVFromSpeed(m);
            }
            if (m.gravity != 0) {
                const double a = double(m.gravityDirection) * PLAIN_DEGREES_TO_RADIANS;
                m.hspeed = float(m.hspeed + std::cos(a) * m.gravity);
                m.vspeed = float(m.vspeed - std::sin(a) * m.gravity);
                PlainSpeedFromHV(m);
            }
            m.x += m.hspeed;
            m.y += m.vspeed;
        }
        benchmark::ClobberMemory();
    }
    double check = 0;
    for (const PlainMover& m : movers) check += m.x + m.y + m.speed;
    benchmark::DoNotOptimize(check);
    state.counters["moves"] = benchmark::Counter(double(state.iterations()) * MOVERS, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainLoopMotion100000Records)->Unit(benchmark::kMillisecond);

}  // namespace
