// Instance built-in variables read and written from game code through the kit, beside the same
// loop over a plain record:
//
//   repeat (n) { x = x + 1; y = y - 0.5; speed = speed * 0.5 + 1; direction = direction + 3; }
//
// Eight accesses a pass (four reads, four writes), each through its row's getter or setter, with
// the speed and direction setters keeping hspeed and vspeed in step. Goal: at least 150 M
// accesses/s.
#include <benchmark/benchmark.h>

#include <cmath>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Variables.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/runtime/variables/Variable_BuiltInOrder.h"
#include "runner/startup/Startup_Floor.h"

QN_BUILTIN_VARIABLE(x);
QN_BUILTIN_VARIABLE(y);
QN_BUILTIN_VARIABLE(speed);
QN_BUILTIN_VARIABLE(direction);

namespace {

constexpr int32_t CAR_OBJECT = 2;
constexpr int64_t PASSES = 1000000;
constexpr int64_t ACCESSES_PER_PASS = 8;

// The built-in table filled and linked, and one car instance, for one benchmark.
class Linked {
public:
    Linked() {
        Runner_InstallHooks();
        Object_Add(CAR_OBJECT)->name = "objCar";
        Variable_InitBuiltIns();
        Instance_RegisterBuiltInVariables();
        Kit_LinkAll(nullptr, 0);
        car = new CInstance(0, 0, 100000, CAR_OBJECT, false);
    }
    ~Linked() {
        car->FreeNow(false);
        Kit_UnlinkAll();
        Variable_FreeBuiltIns();
        Object_FreeAll();
    }
    CInstance* car;
};

void BM_KitLoopInstanceVariables(benchmark::State& state) {
    Linked linked;
    ZKObjectBase* self = linked.car;
    double check = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < PASSES; ++i) {
            qn::SetBuiltIn(self, bvar_x, qn::Add(qn::BuiltIn(self, bvar_x), 1.0));
            qn::SetBuiltIn(self, bvar_y, qn::Sub(qn::BuiltIn(self, bvar_y), 0.5));
            qn::SetBuiltIn(self, bvar_speed, qn::Add(qn::Mul(qn::BuiltIn(self, bvar_speed), 0.5), 1.0));
            qn::SetBuiltIn(self, bvar_direction, qn::Add(qn::BuiltIn(self, bvar_direction), 3.0));
        }
        check += linked.car->x + linked.car->y + linked.car->hspeed + linked.car->vspeed;
    }
    benchmark::DoNotOptimize(check);
    if (!(linked.car->speed > 1.9f && linked.car->direction < 360)) state.SkipWithError("the variables did not move");
    state.SetItemsProcessed(state.iterations() * PASSES * ACCESSES_PER_PASS);
}
BENCHMARK(BM_KitLoopInstanceVariables)->Unit(benchmark::kMillisecond);

// The same arithmetic on plain fields, with the same wrap and speed components.
struct PlainMover {
    float x = 0, y = 0, speed = 0, direction = 0, hspeed = 0, vspeed = 0;
    void SetSpeedAndDirection(float newSpeed, float newDirection) {
        direction = std::fmod(newDirection, 360.0f);
        if (direction < 0) direction += 360.0f;
        speed = newSpeed;
        const double radians = double(direction) * double(3.1415927f / 180.0f);
        hspeed = float(speed * std::cos(radians));
        vspeed = float(-speed * std::sin(radians));
    }
};

void BM_PlainLoopInstanceFields(benchmark::State& state) {
    PlainMover mover;
    double check = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < PASSES; ++i) {
            benchmark::DoNotOptimize(&mover);
            mover.x = float(mover.x + 1.0);
            mover.y = float(mover.y - 0.5);
            mover.SetSpeedAndDirection(float(mover.speed * 0.5 + 1.0), mover.direction);
            mover.SetSpeedAndDirection(mover.speed, float(mover.direction + 3.0));
        }
        check += mover.x + mover.y + mover.hspeed + mover.vspeed;
    }
    benchmark::DoNotOptimize(check);
    state.SetItemsProcessed(state.iterations() * PASSES * ACCESSES_PER_PASS);
}
BENCHMARK(BM_PlainLoopInstanceFields)->Unit(benchmark::kMillisecond);

}  // namespace
