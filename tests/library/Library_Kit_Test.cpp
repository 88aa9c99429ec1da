// A script written with the kit as the game's scripts are: it seeds the generator, scatters spawn
// points, steers towards each with point_direction and lengthdir, sums the steps, picks a vehicle
// with choose and keeps a method and a weak reference to its spawner.
//
//   function spawn_wave(count) {
//       random_set_seed(42);
//       var total = 0;
//       repeat (count) {
//           var sx = irandom_range(0, 640);
//           var sy = random_range(0, 480);
//           var dir = point_direction(320, 240, sx, sy);
//           var dx = lengthdir_x(10, dir);
//           var dy = lengthdir_y(10, dir);
//           total += point_distance(0, 0, dx, dy);
//       }
//       kind = choose("car", "truck");
//       steer = method(self, spawn_wave);
//       spawner = weak_ref_create(self);
//       return round(total) + clamp(abs(angle_difference(dir, 90)), 0, 0.5) * 0;
//   }
#include "runner/runtime/kit/Script_Kit.h"

QN_BUILTIN(random_set_seed);
QN_BUILTIN(irandom_range);
QN_BUILTIN(random_range);
QN_BUILTIN(point_direction);
QN_BUILTIN(lengthdir_x);
QN_BUILTIN(lengthdir_y);
QN_BUILTIN(point_distance);
QN_BUILTIN(choose);
QN_BUILTIN(method);
QN_BUILTIN(weak_ref_create);
QN_BUILTIN(round);
QN_BUILTIN(clamp);
QN_BUILTIN(abs);
QN_BUILTIN(angle_difference);
QN_SCRIPT(spawn_wave);
QN_VARIABLE(kind);
QN_VARIABLE(steer);
QN_VARIABLE(spawner);

namespace {
const qn::ConstString kCar("car");
const qn::ConstString kTruck("truck");
}  // namespace

RValue* qnl_Script_spawn_wave(ZKObjectBase* self, ZKObjectBase* other, RValue* result, int32_t argc, RValue** args) {
    qn::Frame frame("qnl_Script_spawn_wave", self);
    qn::Args arg(argc, args);
    frame.Line(2);
    qn::Value ignored;
    qn::Call(builtin_random_set_seed, self, other, ignored, 42);
    frame.Line(3);
    qn::Value total(0);
    qn::Value dir;
    for (int64_t n = qn::RepeatCount(arg[0]); n > 0; --n) {
        frame.Line(5);
        qn::Value sx, sy, dx, dy, step;
        qn::Call(builtin_irandom_range, self, other, sx, 0, 640);
        qn::Call(builtin_random_range, self, other, sy, 0, 480);
        qn::Call(builtin_point_direction, self, other, dir, 320, 240, sx, sy);
        qn::Call(builtin_lengthdir_x, self, other, dx, 10, dir);
        qn::Call(builtin_lengthdir_y, self, other, dy, 10, dir);
        qn::Call(builtin_point_distance, self, other, step, 0, 0, dx, dy);
        total += step;
    }
    frame.Line(13);
    qn::Value kind;
    qn::Call(builtin_choose, self, other, kind, kCar, kTruck);
    qn::SetMember(self, var_kind, kind);
    frame.Line(14);
    qn::Value steer;
    qn::Call(builtin_method, self, other, steer, qn::ObjectValue(self), double(script_spawn_wave.Id()));
    qn::SetMember(self, var_steer, steer);
    frame.Line(15);
    qn::Value spawner;
    qn::Call(builtin_weak_ref_create, self, other, spawner, qn::ObjectValue(self));
    qn::SetMember(self, var_spawner, spawner);
    frame.Line(16);
    qn::Value rounded, difference, magnitude, clamped;
    qn::Call(builtin_round, self, other, rounded, total);
    qn::Call(builtin_angle_difference, self, other, difference, dir, 90);
    qn::Call(builtin_abs, self, other, magnitude, difference);
    qn::Call(builtin_clamp, self, other, clamped, magnitude, 0, 0.5);
    return qn::Return(result, qn::Add(rounded, qn::Mul(clamped, qn::Value(0))));
}
QN_REGISTER(qnl_Script_spawn_wave);

// ---- the test ----

#include <cmath>

#include <gtest/gtest.h>

#include "runner/library/values/Function_Types.h"
#include "runner/library/math/Math_Direct.h"
#include "runner/runtime/objects/WeakRef.h"
#include "tests/library/Library_TestSupport.h"

namespace {

class LibraryKitTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        Script_Add("qnl_Script_spawn_wave");
        const char* codeEntries[] = {"qnl_Script_spawn_wave"};
        ASSERT_EQ(Kit_LinkAll(codeEntries, 1), 0);
    }
    void TearDown() override {
        Kit_UnlinkAll();
        Code_FreeLinkTables();
        LibraryTest::TearDown();
    }
};

// The same wave computed with the direct entries, which draw as the built-ins do.
double ExpectedWave(int32_t count) {
    Random_SetSeed(42);
    double total = 0;
    for (int32_t i = 0; i < count; ++i) {
        const double sx = Math_IRandomRange(0, 640);
        const double sy = Math_RandomRange(0, 480);
        const float dir = Math_PointDirection(320, 240, float(sx), float(sy));
        const float dx = Math_LengthDirX(10, dir);
        const float dy = Math_LengthDirY(10, dir);
        total += std::sqrt(dx * dx + dy * dy);
    }
    return Math_RoundHalfEven(total);
}

TEST_F(LibraryKitTest, ASpawnWaveScriptUsesTheBuiltInsAsGameCodeDoes) {
    ZKObjectBase* spawner = Variable_GlobalObject();
    qn::Value result;
    qn::CallScript(script_spawn_wave, spawner, spawner, result, 25);
    ASSERT_TRUE(CollectedReports().empty()) << CollectedReports().front();
    const RValue draws_after_script = RValue_MakeReal(Random_Next());

    const double expected = ExpectedWave(25);
    // Each step is ten pixels long, give or take the single-precision rounding.
    EXPECT_NEAR(expected, 250, 1);
    EXPECT_EQ(RValue_Kind(&result.Get()), VALUE_REAL);
    EXPECT_EQ(result.Get().val, expected);

    const std::string kind = TextOf(*spawner->FindOwnSlot(Variable_GetOrAddId(nullptr, "kind")));
    EXPECT_TRUE(kind == "car" || kind == "truck") << kind;
    const RValue* steer = spawner->FindOwnSlot(Variable_GetOrAddId(nullptr, "steer"));
    ASSERT_NE(Method_FromValue(steer), nullptr);
    EXPECT_EQ(Method_GetIndex(steer->pObj), script_spawn_wave.Id());
    const RValue* weak = spawner->FindOwnSlot(Variable_GetOrAddId(nullptr, "spawner"));
    ASSERT_EQ(RValue_Kind(weak), VALUE_OBJECT);
    EXPECT_EQ(static_cast<CWeakRef*>(weak->pObj)->m_target, spawner);

    // The wave's draws (two per irandom_range, one each for random_range and choose) leave the
    // generator where the direct entries leave it after one more choose.
    Random_IntMod(2);
    EXPECT_EQ(draws_after_script.val, double(Random_Next()));
}

}  // namespace
