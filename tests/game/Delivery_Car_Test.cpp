// The cars in the rig over the car fixture game with a physics world: the control struct, the car
// model's forces, engine voice and damage effect, the player's car's boost, refill, chain centre
// and pick-up, the rope chains and their cutting, and the player's keyboard and pad input.
#include <cmath>

#include "content/Game_Assets.h"
#include "runner/instances/events/Event_Kinds.h"
#include "runner/library/async/Other_Events.h"
#include "tests/game/Delivery_Car_Fixture.h"

// Named: the game's own sources share this target's unity batches.
namespace delivery_car_test {

using namespace delivery_car_fixture;

QN_VARIABLE(forward);
QN_VARIABLE(turn);
QN_VARIABLE(boost);
QN_VARIABLE(extra);
QN_VARIABLE(Reset);
QN_VARIABLE(defaultValues);

constexpr double ROPE_MAX_LENGTH = 22;  // physics_joint_get_value's code for a rope's length
constexpr int32_t VK_W = int32_t(qn::KeyOf('W')), VK_S = int32_t(qn::KeyOf('S')), VK_D = int32_t(qn::KeyOf('D'));
constexpr int32_t VK_UP = int32_t(qn::vk_up), VK_SHIFT = int32_t(qn::vk_shift);

// Runs the tests that need no player; the Player fixture below builds on it and adds one that
// drives.
class Cars : public CarRig {
protected:
    // A rope belongs to the entity that pulls, so the joint is read from the leader, not the
    // follower. A leader that pulls nothing has an undefined joint, so call this only once a
    // connection has been made.
    double RopeLength(double leader) {
        return rig::Real(
            CallBuiltin("physics_joint_get_value", qn::noone, Get(leader, "joint"), ROPE_MAX_LENGTH).value);
    }
};

// ---- the control struct and CarCreate ----

TEST_F(Cars, ResetRestoresTheConstructorsMembersAndKeepsAddedOnes) {
    const double car = MakeCar(asset::objCarParent, 300, 300);
    const qn::Value ctrl = Get(car, "ctrl");
    // Every member gets a value other than its default first, so that a Reset which skipped one
    // would show.
    qn::SetMember(ctrl, var_forward, 0.7);
    qn::SetMember(ctrl, var_turn, -1.0);
    qn::SetMember(ctrl, var_boost, qn::Value::Bool(true));
    qn::SetMember(ctrl, var_extra, 5.0);
    // Removing the member checks more than overwriting it would: Reset has to create turn again,
    // not just assign to what it finds.
    ASSERT_EQ(CallBuiltin("variable_struct_remove", qn::noone, ctrl, qn::Value::String("turn")).error, "");
    const qn::Value reset = qn::Member(ctrl, var_Reset);
    // Reset is called with the control struct itself as self, and a script error comes back in
    // call.error.
    const rig::ScriptCall call = Guarded([&](qn::Value& result) {
        qn::Frame frame("rig", nullptr);
        qn::CallMethod(reset, qn::ObjectOf(ctrl), nullptr, result);
    });
    ASSERT_EQ(call.error, "");
    EXPECT_EQ(rig::Real(qn::Member(ctrl, var_forward)), 0);
    EXPECT_EQ(rig::Real(qn::Member(ctrl, var_turn)), 0) << "a missing member is made with its default";
    // The kind is checked as well as the truth, because a real 0 would also read as false.
    EXPECT_EQ(qn::Member(ctrl, var_boost).Kind(), VALUE_BOOL);
    EXPECT_FALSE(qn::Truth(qn::Member(ctrl, var_boost)));
    EXPECT_EQ(rig::Real(qn::Member(ctrl, var_extra)), 5) << "added from outside, kept";
}

TEST_F(Cars, TheDefaultsAreBuiltOnceForTheWholeProgram) {
    qn::ScriptLink resetScript("qnl_Script_anon_CarControl_qnl_GlobalScript_scrCar_18517_CarControl_qnl_GlobalScript_scrCar");
    MakeCar(asset::objCarParent, 300, 300);
    // The statics are read only after a first car has been made, so the constructor has run by
    // then and defaultValues exists.
    ZKObjectBase* statics = qn::StaticsOf(resetScript);
    ASSERT_NE(statics, nullptr);
    const qn::Value first = qn::Member(statics, var_defaultValues);
    ASSERT_NE(qn::ObjectOf(first), nullptr);
    MakeCar(asset::objCarParent, 400, 300);
    Step();
    // Compares the identity of the object, not its contents: a rebuilt struct with equal values
    // would fail here.
    EXPECT_EQ(qn::ObjectOf(qn::Member(statics, var_defaultValues)), qn::ObjectOf(first));
    EXPECT_EQ(rig::Real(qn::Member(first, var_forward)), 0);
}

TEST_F(Cars, CarCreateReturnsACarWhoseCreateHasRun) {
    const double car = MakeCar(asset::objCarPlayer, 100, 200);
    ASSERT_GT(car, 0);
    EXPECT_EQ(rig::Real(Get(car, "object_index")), asset::objCarPlayer);
    EXPECT_EQ(rig::Real(Get(car, "x")), 100);
    EXPECT_EQ(rig::Real(Get(car, "y")), 200);
    // No step has run yet, so depth still has its starting value; the check after the step below
    // expects -y, here -200.
    EXPECT_EQ(rig::Real(Get(car, "depth")), 0);
    EXPECT_NE(qn::ObjectOf(Get(car, "ctrl")), nullptr);
    EXPECT_EQ(rig::Real(Get(car, "turnTorque")), 1200) << "the player's car's own constants after the model's";
    EXPECT_EQ(rig::Real(Get(car, "corpseObject")), 33);
    Step();
    EXPECT_EQ(rig::Real(Get(car, "depth")), -200) << "depth follows y from the first end step";
}

// ---- the car model ----

TEST_F(Cars, FromRestFullThrottleDrivesUntilTheForwardSpeedReachesItsLimit) {
    const double car = MakeCar(asset::objCarPlayer, 200, 1000);
    SetControl(car, var_forward, 1.0);
    bool reached = false;
    // The loop ends at the first step that begins at the limit; 300 steps only bound it in case
    // the car never gets there.
    for (int i = 0; i < 300 && !reached; ++i) {
        // The speed is read before the step because the step decides on its throttle force from
        // the speed it starts with. Read afterwards, it would be one step ahead of the force it is
        // compared with.
        const double speed = rig::Real(Get(car, "phy_speed_x"));
        Step();
        bool driven = false;
        // Grip is applied through the same function, so the step counts as driven if one of its
        // calls has the throttle's force of 4000 along the car.
        for (const rig::LoggedCall& c : CallsIn("physics_apply_local_force", Frame()))
            driven |= c.Arg(2) == 4000;
        // The margin of 1e-5 lets a speed that rounding leaves just under 6 count as having
        // reached the limit.
        if (speed < 6 - 1e-5) {
            EXPECT_TRUE(driven) << "at " << speed;
        } else {
            EXPECT_FALSE(driven) << "at " << speed;
            reached = true;
        }
    }
    EXPECT_TRUE(reached) << "the car never reached 6 pixels per step";
    EXPECT_GT(rig::Real(Get(car, "x")), 200);
}

// The expected torque is turn * 300, scaled by speed / 0.1 up to a factor of 1: speed 0.05 gives
// 150, while speeds 0.1 and 2 both give the full 300. With no steering it is -2 * spin, so a spin
// of 90 gives -180.
TEST_F(Cars, SteeringTorqueGrowsWithSpeedAndASpinIsDampedWithoutIt) {
    struct Case {
        double speed, turn, spin, torque;
    } cases[] = {
        {0, 1, 0, 0},       // at rest a car cannot turn
        {0.05, 1, 0, 150},  // half the speed limit, half the torque
        {0.1, 1, 0, 300},   {2, -1, 0, -300},
        {0, 0, 90, -180},   // no steering: twice the spin, against it
    };
    for (const Case& c : cases) {
        const double car = MakeCar(asset::objCarParent, 1000, 1000);
        SetControl(car, var_turn, c.turn);
        Set(car, "phy_speed_x", c.speed);
        Set(car, "phy_angular_velocity", c.spin);
        // Cleared just before the step, so that torques[0] below is this car's torque and not one
        // from an earlier case.
        ClearCalls();
        Step();
        const std::vector<rig::LoggedCall> torques = CallsOf("physics_apply_torque");
        ASSERT_FALSE(torques.empty());
        EXPECT_NEAR(torques[0].Arg(0), c.torque, 1e-3) << c.speed << " " << c.turn << " " << c.spin;
        // Each case removes its car, or the next step would log the forces of two cars standing on
        // the same spot.
        CallBuiltin("instance_destroy", qn::noone, car);
    }
}

// The expected values fit 200 * (vx + 1) * slide. With a slide of 1, a vx of 1 gives 400, -1 gives
// 0 and -2 gives -200, so the sign turns round when the car reverses faster than 1. Without a
// slide there is no grip, whatever the speed.
TEST_F(Cars, GripOpposesASlideWithTheSignedForwardSpeed) {
    struct Case {
        double vx, vy, grip;  // heading along +x: the slide is -vy (to the car's left)
    } cases[] = {{3, 0, 0}, {-1, -1, 0}, {-2, -1, -200}, {1, -1, 400}};
    for (const Case& c : cases) {
        const double car = MakeCar(asset::objCarParent, 1000, 1000);
        Set(car, "phy_speed_x", c.vx);
        Set(car, "phy_speed_y", c.vy);
        ClearCalls();
        Step();
        const std::vector<rig::LoggedCall> forces = CallsOf("physics_apply_local_force");
        ASSERT_FALSE(forces.empty());
        // The grip is read from the last force of the step, since this model has no boost to
        // follow it. Argument 3 is the force's sideways part, argument 2 the part along the car.
        EXPECT_NEAR(forces.back().Arg(3), c.grip, 1e-3) << c.vx << "," << c.vy;
        CallBuiltin("instance_destroy", qn::noone, car);
    }
}

// With throttle, the expected pitch fits 1 + enginePitch * |speed| / 10: speed 6 gives 1.6, -3
// gives 1.3, and 6 with an enginePitch of 0.9 gives 1.54. The gain is then engineGain itself.
// Without throttle the voice idles at pitch 0.5 and gain 0.6, even while the car still rolls at 4.
TEST_F(Cars, EnginePitchAndGainFollowThrottleAndSpeed) {
    struct Case {
        double forward, speed, enginePitch, engineGain, pitch, gain;
    } cases[] = {{0, 4, 1, 1, 0.5, 0.6}, {1, 6, 1, 1, 1.6, 1}, {-1, -3, 1, 1, 1.3, 1}, {1, 6, 0.9, 0.6, 1.54, 0.6}};
    for (const Case& c : cases) {
        const double car = MakeCar(asset::objCarParent, 1000, 1000);
        Set(car, "enginePitch", c.enginePitch);
        Set(car, "engineGain", c.engineGain);
        SetControl(car, var_forward, c.forward);
        Set(car, "phy_speed_x", c.speed);
        ClearCalls();
        Step();
        const std::vector<rig::LoggedCall> pitches = CallsOf("audio_sound_pitch"), gains = CallsOf("audio_sound_gain");
        // Exactly one call also shows that the previous case's car no longer updates its voice.
        ASSERT_EQ(pitches.size(), 1u) << "the engine voice plays";
        ASSERT_EQ(gains.size(), 1u);
        EXPECT_NEAR(pitches[0].Arg(1), c.pitch, 1e-6) << c.forward << " at " << c.speed;
        EXPECT_NEAR(gains[0].Arg(1), c.gain, 1e-6);
        EXPECT_EQ(gains[0].Arg(2), 1000) << "moved to over a second";
        CallBuiltin("instance_destroy", qn::noone, car);
    }
}

TEST_F(Cars, ADamageFlashSwellsTheStackForTenStepsAndRestoresTheCamera) {
    const double car = MakeCar(asset::objCarParent, 1000, 1000);
    Step();
    // Probes whether shader calls work where the test runs. If they raise an error, the check at
    // the end of the loop expects no shader_set in any step.
    const bool shaders = CallBuiltin("shader_reset", qn::noone).error.empty();
    ASSERT_EQ(Method(car, "StartDamageTakenEffect").error, "");
    EXPECT_EQ(rig::Real(Get(car, "damageFlashTimer")), 10);
    // Taken before the flash is drawn. Drawing widens the slices by way of this shared camera
    // value, so a draw that failed to put it back would tilt everything drawn later.
    const double verAngle = rig::Real(Get(CAMERA_ID, "verAngle"));
    // The draw follows the step: it sees the timer already counted down.
    for (int timer = 9; timer >= -1; --timer) {
        ClearCalls();
        Step();
        // The loop runs on past the end of the flash: its last two passes both expect 0, which
        // shows that the timer stops there and does not go negative.
        const double t = timer > 0 ? timer : 0;
        EXPECT_EQ(rig::Real(Get(car, "damageFlashTimer")), t);
        const std::vector<rig::LoggedCall> draws = CallsOf("draw_sprite_ext");
        ASSERT_EQ(draws.size(), size_t(CAR_FRAMES));
        // The pulse falls with the square of the timer: 9 gives 0.36, so the stack is drawn at
        // 1.36 times its size, and 0 gives the plain size again.
        const double pulse = (t / 15) * (t / 15);
        EXPECT_NEAR(draws[1].Arg(4), 1 + pulse, 1e-9) << "timer " << t;
        // The y positions of two neighbouring slices differ by the camera's angle value, plus the
        // pulse while the flash lasts.
        EXPECT_NEAR(draws[1].Arg(3) - draws[2].Arg(3), verAngle + pulse, 1e-6) << "slices spread by the pulse";
        EXPECT_DOUBLE_EQ(rig::Real(Get(CAMERA_ID, "verAngle")), verAngle);
        const bool flash = t > 0 && std::fmod(t, 4) < 2;  // on at 9, 8, 5, 4, 1
        EXPECT_EQ(CallsOf("shader_set").size(), shaders && flash ? 1u : 0u) << "timer " << t;
    }
}

// A car that ends (a wreck's car, one CreateCar replaces) takes its engine's voice and emitter
// with it; nothing would stop that looped voice otherwise.
TEST_F(Cars, ACarThatEndsTakesItsEngineWithIt) {
    const double car = MakeCar(asset::objCarParent, 1000, 1000);
    Step();
    // Both handles are fetched while the car exists, because its variables cannot be read once it
    // is destroyed.
    const qn::Value emitter = Get(car, "audioEmitter"), voice = Get(car, "engineSound");
    // The voice has to be playing beforehand, or the last check would pass without the car having
    // stopped anything.
    ASSERT_TRUE(qn::Truth(CallBuiltin("audio_is_playing", qn::noone, voice).value));
    ASSERT_EQ(CallBuiltin("instance_destroy", qn::noone, car).error, "");
    EXPECT_FALSE(qn::Truth(CallBuiltin("audio_emitter_exists", qn::noone, emitter).value));
    EXPECT_FALSE(qn::Truth(CallBuiltin("audio_is_playing", qn::noone, voice).value));
}

TEST_F(Cars, ARoomStartResetsTheControls) {
    const double car = MakeCar(asset::objCarParent, 1000, 1000);
    SetControl(car, var_forward, 1.0);
    // Runs the parent's room start event directly on this car, so the test needs no change of
    // room.
    ASSERT_EQ(CallBuiltin("event_perform_object", car, double(asset::objCarParent), double(EVENT_TYPE_OTHER),
                          double(EVENT_OTHER_ROOM_START)).error, "");
    EXPECT_EQ(rig::Real(qn::Member(Get(car, "ctrl"), var_forward)), 0);
}

// ---- the player's car ----

TEST_F(Cars, ABoostPushesWithAFadingForceForTwentySteps) {
    const double car = MakeCar(asset::objCarPlayer, 200, 1000);
    SetControl(car, var_boost, qn::Value::Bool(true));
    // This step takes the request: it starts the counter at 20 and spends a charge. The pushing
    // begins in the step after it, which is why the loop below counts from k + 1.
    Step();
    const int64_t k = Frame();
    SetControl(car, var_boost, qn::Value::Bool(false));
    EXPECT_EQ(rig::Real(Get(car, "boosting")), 20);
    EXPECT_NEAR(rig::Real(Get(car, "boostNumber")), 2, 1e-12);
    ASSERT_EQ(FramesPlaying(2).size(), 1u) << "the boost sound";
    // Twenty steps of boost and one more, to see the force stop and the refill start again.
    Step(21);
    for (int j = 1; j <= 20; ++j) {
        const std::vector<rig::LoggedCall> forces = CallsIn("physics_apply_local_force", k + j);
        ASSERT_EQ(forces.size(), 2u) << "grip, then the boost";
        // The counter goes down before the force is worked out, so the first push is 30000 * 19 /
        // 20 = 28500 and the twentieth is 0. That last call is still made, hence two forces in
        // every one of the twenty steps.
        EXPECT_NEAR(forces[1].Arg(2), 30000.0 * (20 - j) / 20, 1e-6) << "step k + " << j;
    }
    EXPECT_EQ(CallsIn("physics_apply_local_force", k + 21).size(), 1u) << "the boost is over";
    // Exactly one step's refill of 0.25 / 60 on top of 2: no charge was gained during the twenty
    // steps of boost.
    EXPECT_NEAR(rig::Real(Get(car, "boostNumber")), 2 + 0.25 / 60, 1e-12) << "refilling resumes after it";
}

TEST_F(Cars, ARequestWithoutAWholeChargeDoesNothing) {
    struct Case {
        double charges;
        bool boosts;
    } cases[] = {{0.99, false}, {0.999995, true}, {1, true}};
    for (const Case& c : cases) {
        const double car = MakeCar(asset::objCarPlayer, 200, 1000);
        Set(car, "boostNumber", c.charges);
        SetControl(car, var_boost, qn::Value::Bool(true));
        Step();
        EXPECT_EQ(rig::Real(Get(car, "boosting")) > 0, c.boosts) << c.charges;
        CallBuiltin("instance_destroy", qn::noone, car);
    }
}

TEST_F(Cars, ChargesRefillWithAChimeAtEachWholeOne) {
    const double car = MakeCar(asset::objCarPlayer, 200, 1000);
    Set(car, "boostNumber", 0.0);
    // Chime frames are counted from here, so the first step is number 1.
    const int64_t start = Frame();
    Step(725);
    std::vector<int64_t> chimes = FramesPlaying(asset::sndBoostReady);
    for (int64_t& f : chimes) f -= start;
    // A step adds 0.25 / 60, so in exact arithmetic a charge takes 240 steps. The sum is rounded
    // at each addition and is still just short of 1 and 2 after 240 and 480 steps, which puts
    // those chimes one step later; the third falls on 720. Adding up the refill in another way can
    // move these frames.
    EXPECT_EQ(chimes, (std::vector<int64_t>{241, 481, 720}));
    const double charges = rig::Real(Get(car, "boostNumber"));
    // Refilling stops once the count has reached 3, but the addition that gets it there is kept
    // whole, so the count may end above 3 by less than one step's worth.
    EXPECT_GT(charges, 3) << "not clamped";
    EXPECT_LT(charges, 3 + 0.25 / 60 + 1e-12);
    const std::vector<rig::LoggedCall> pitches = CallsOf("audio_sound_pitch");
    bool firstChime = false;
    // The engine voice sets its pitch through the same function, so the chime's call is searched
    // for by frame and value. At step 241 the charges are 241 * 0.25 / 60, about 1.00417, which
    // gives a pitch of about 1.00104.
    for (const rig::LoggedCall& p : pitches)
        firstChime |= p.frame == start + 241 && std::fabs(p.Arg(1) - (0.75 + 0.25 * (241 * 0.25 / 60))) < 1e-9;
    EXPECT_TRUE(firstChime) << "pitched by the charges just reached";
}

TEST_F(Cars, TheChainCentreIsTheMeanOfTheCarAndThePullingPackages) {
    const double car = MakeCar(asset::objCarPlayer, 0, 0);
    Step();
    EXPECT_EQ(rig::Real(Get(car, "chainCenterX")), rig::Real(Get(car, "x"))) << "no package: the car itself";
    // Both stand beyond the car's pick-up reach, so the chain is made only by the two calls below.
    const double a = Make(asset::objPackage, 30, 0), b = Make(asset::objPackage, 60, 0);
    ASSERT_EQ(Method(car, "ConnectEntity", a).error, "");
    ASSERT_EQ(Method(a, "ConnectEntity", b).error, "");
    Step();
    const double carX = rig::Real(Get(car, "x")), aX = rig::Real(Get(a, "x"));
    // The last package pulls nothing and is left out: the centre is near (0 + 30) / 2 = 15, where
    // counting b as well would give 30. The positions are read back after the step because the
    // ropes and the physics may have moved them a little.
    EXPECT_NEAR(rig::Real(Get(car, "chainCenterX")), (carX + aX) / 2, 1e-9);
    EXPECT_NEAR(carX, 0, 0.5);
    EXPECT_NEAR(aX, 30, 0.5);
    EXPECT_NEAR(rig::Real(Get(car, "chainCenterY")), 0, 0.5);
}

// A package is taken at 25 pixels but not at 29: its mask reaches past its origin towards the car,
// so the limit lies beyond the circle's radius of 20.
TEST_F(Cars, PackagesWhoseMaskTouchesTheRadius20CircleAreCollected) {
    struct Case {
        double distance;
        bool pulled, collected;  // a package something pulls cannot be picked up
    } cases[] = {{25, false, true}, {29, false, false}, {25, true, false}, {10, false, true}};
    for (const Case& c : cases) {
        const double car = MakeCar(asset::objCarPlayer, 1000, 1000);
        const double package = Make(asset::objPackage, 1000 + c.distance, 1000);
        // The leader stands 100 pixels from the car, out of its reach, so only the package under
        // test can be collected.
        const double leader = c.pulled ? Make(asset::objPackage, 1100, 1000) : qn::noone;
        if (c.pulled) {
            ASSERT_EQ(Method(leader, "ConnectEntity", package).error, "");
        }
        // Drops the pick-up sound of the case before, which would otherwise be counted again
        // below.
        ClearCalls();
        Step();
        EXPECT_EQ(qn::Truth(Get(package, "canBeRetrieved")), !c.pulled) << c.distance;
        EXPECT_EQ(rig::Real(Get(car, "connectedEntity")) == package, c.collected) << c.distance;
        EXPECT_EQ(FramesPlaying(asset::sndPackage).size(), c.collected ? 1u : 0u);
        if (c.collected) {
            EXPECT_NEAR(RopeLength(car), 80, 1e-3);
            EXPECT_EQ(rig::Real(Get(package, "otherConnectedEntity")), car);
        }
        for (double instance : {car, package, leader}) CallBuiltin("instance_destroy", qn::noone, instance);
    }
}

TEST_F(Cars, TwoPackagesInReachAtOnceAreBothHungInTheirOrder) {
    const double car = MakeCar(asset::objCarPlayer, 1000, 1000);
    // Both are 24 pixels from the car, one on each side.
    const double a = Make(asset::objPackage, 1000, 1024), b = Make(asset::objPackage, 1000, 976);
    Step();
    const double first = rig::Real(Get(car, "connectedEntity"));
    // Which of the two is taken first is left open; the rest of the test follows whichever it was.
    // What matters is that the second hangs on the first and does not replace it as the car's
    // follower.
    ASSERT_TRUE(first == a || first == b);
    const double second = first == a ? b : a;
    EXPECT_EQ(rig::Real(Get(first, "connectedEntity")), second);
    EXPECT_NEAR(RopeLength(car), 80, 1e-3);
    EXPECT_NEAR(RopeLength(first), 40, 1e-3);
    EXPECT_EQ(FramesPlaying(asset::sndPackage).size(), 2u);
}

TEST_F(Cars, ARequestAsABoostRunsOutStartsTheNextAtOnce) {
    const double car = MakeCar(asset::objCarPlayer, 200, 1000);
    SetControl(car, var_boost, qn::Value::Bool(true));
    Step();
    SetControl(car, var_boost, qn::Value::Bool(false));
    // The request step set the counter to 20, so nineteen more bring it to 1 and leave the next
    // step to end the boost.
    Step(19);
    EXPECT_EQ(rig::Real(Get(car, "boosting")), 1);
    SetControl(car, var_boost, qn::Value::Bool(true));
    Step();
    EXPECT_EQ(rig::Real(Get(car, "boosting")), 20) << "counted down to 0 and started again in one step";
    // The first boost left 2 charges and the second takes one of them. Any refill in between would
    // show as a fraction above 1.
    EXPECT_NEAR(rig::Real(Get(car, "boostNumber")), 1, 1e-12) << "no refill while boosting";
}

TEST_F(Cars, PuffsOfABoostUseTheExhaustCurve) {
    const double car = MakeCar(asset::objCarPlayer, 500, 1000);
    SetControl(car, var_boost, qn::Value::Bool(true));
    Step();
    SetControl(car, var_boost, qn::Value::Bool(false));
    // A few steps, since a puff is likely but not certain in each. The speed check below allows
    // for three steps of friction: 9 * 0.95^3 is about 7.72, so even the slowest puff must still
    // move back faster than that.
    Step(3);
    const double puff = FirstOf(asset::objDustCloud);
    ASSERT_NE(puff, qn::noone) << "a fresh boost puffs in nearly every step";
    EXPECT_EQ(rig::Real(Get(puff, "animationCurve")), 0);
    EXPECT_EQ(rig::Real(Get(puff, "colorStart")), 15268088);
    EXPECT_EQ(rig::Real(Get(puff, "colorEnd")), 14741632);
    const double life = rig::Real(Get(puff, "lifetime"));
    EXPECT_GE(life, 15);
    EXPECT_LE(life, 45);
    // Blown straight back from a car facing +x, at 9 to 12 pixels a step, slowed by its end steps.
    EXPECT_LT(rig::Real(Get(puff, "xSpeed")), -9 * std::pow(0.95, 3));
    EXPECT_NEAR(rig::Real(Get(puff, "ySpeed")), 0, 1e-9);
    EXPECT_LT(rig::Real(Get(puff, "x")), rig::Real(Get(car, "x")));
}

// ---- chains ----

TEST_F(Cars, ChainsGrowWithRopesOf80ThenOf40) {
    const double car = MakeCar(asset::objCarPlayer, 1000, 1000);
    const double a = Make(asset::objPackage, 1100, 1000), b = Make(asset::objPackage, 1200, 1000),
                 p = Make(asset::objPackage, 1300, 1000);
    ASSERT_EQ(Method(car, "AddEntityToChain", a).error, "");
    EXPECT_NEAR(RopeLength(car), 80, 1e-3);
    // Asked of the car again, yet b has to end up on a: the call walks to the last entity of the
    // chain and connects there, with the shorter rope of 40.
    ASSERT_EQ(Method(car, "AddEntityToChain", b).error, "");
    EXPECT_EQ(rig::Real(Get(a, "connectedEntity")), b);
    EXPECT_NEAR(RopeLength(a), 40, 1e-3);
    // The search runs along the chain in both directions: b pulls nothing itself and still finds
    // the car ahead of it. An entity is not counted as connected to itself.
    EXPECT_TRUE(qn::Truth(Method(car, "IsEventuallyConnectedTo", b).value));
    EXPECT_TRUE(qn::Truth(Method(b, "IsEventuallyConnectedTo", car).value));
    EXPECT_FALSE(qn::Truth(Method(car, "IsEventuallyConnectedTo", car).value));
    EXPECT_FALSE(qn::Truth(Method(car, "IsEventuallyConnectedTo", p).value));
    // Without a length the rope is as long as the anchors are apart: b's front 5 pixels ahead of
    // it, p's back 5 pixels behind it.
    ASSERT_EQ(Method(b, "ConnectEntity", p).error, "");
    // b's front anchor is at 1205 and p's back anchor at 1295, which leaves 90.
    EXPECT_NEAR(RopeLength(b), 90, 1e-3);
    // The car's rope hangs at its rear: 32 / 2 - 3 pixels behind its origin.
    EXPECT_NEAR(rig::Real(CallBuiltin("physics_joint_get_value", qn::noone, Get(car, "joint"), 0.0).value), 987, 1e-3);
}

TEST_F(Cars, ConnectingAnotherFollowerLetsGoOfTheFirst) {
    const double a = Make(asset::objPackage, 1000, 1000), b = Make(asset::objPackage, 1050, 1000),
                 c = Make(asset::objPackage, 1100, 1000);
    ASSERT_EQ(Method(a, "ConnectEntity", b, 40.0).error, "");
    // An entity pulls one follower at a time, so this call must first release b on both sides. A b
    // that still named a as its leader could not be picked up again.
    ASSERT_EQ(Method(a, "ConnectEntity", c).error, "");
    EXPECT_EQ(rig::Real(Get(b, "otherConnectedEntity")), qn::noone);
    EXPECT_EQ(rig::Real(Get(c, "otherConnectedEntity")), a);
    ASSERT_EQ(Method(a, "DetachConnectedEntity").error, "");
    ASSERT_EQ(Method(a, "DetachConnectedEntity").error, "") << "twice does nothing";
    // Detaching clears the leader's joint as well as the follower's link, so neither side keeps a
    // reference to the deleted rope.
    EXPECT_EQ(Get(a, "joint").Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(rig::Real(Get(c, "otherConnectedEntity")), qn::noone);
}

TEST_F(Cars, ARopeAcrossAScissorHitboxIsCutOnceWithItsSound) {
    const double car = MakeCar(asset::objCarPlayer, 1000, 1000);
    // Both ropes lie along y 1000, the car's from about 1000 to 1080 and a's from 1080 to 1200.
    // The scissors' x of 1140 is midway along the second.
    const double a = Make(asset::objPackage, 1080, 1000), b = Make(asset::objPackage, 1200, 1000);
    ASSERT_EQ(Method(car, "ConnectEntity", a).error, "");
    ASSERT_EQ(Method(a, "ConnectEntity", b).error, "");
    // Facing up the screen, its hitbox 35 pixels above it lands across the rope from a to b only;
    // no taunt is due, so the snip is the cut's.
    const double scissors = MakeCar(asset::objCarEnemyScissors, 1140, 1035);
    Set(scissors, "phy_rotation", -90.0);
    Set(scissors, "snipTauntTimer", 100.0);
    Step();
    EXPECT_EQ(FramesPlaying(asset::sndRopeCut).size(), 0u) << "the hitbox stood at the car until its end step";
    Step();
    EXPECT_NE(Get(car, "joint").Kind(), VALUE_UNDEFINED) << "the car's rope does not cross it";
    EXPECT_EQ(Get(a, "joint").Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(rig::Real(Get(b, "otherConnectedEntity")), qn::noone);
    EXPECT_EQ(rig::Real(Get(a, "otherConnectedEntity")), car) << "the front part keeps its head";
    EXPECT_EQ(rig::Real(Get(scissors, "sprite_index")), 11) << "the cut starts a snip";
    EXPECT_EQ(FramesPlaying(asset::sndRopeCut).size(), 1u);
    Step();
    EXPECT_EQ(FramesPlaying(asset::sndRopeCut).size(), 1u) << "a cut rope is gone";
}

TEST_F(Cars, ADestroyedFollowerIsLetGoByItsLeader) {
    const double a = Make(asset::objPackage, 1000, 1000), b = Make(asset::objPackage, 1050, 1000);
    ASSERT_EQ(Method(a, "ConnectEntity", b).error, "");
    ASSERT_EQ(CallBuiltin("instance_destroy", qn::noone, b).error, "");
    // Checked before any step has run: the leader must let go while the follower is being
    // destroyed, not at its own next update.
    EXPECT_EQ(Get(a, "joint").Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(rig::Real(Get(a, "connectedEntity")), qn::noone);
    Step(2);  // its end step and draw read no rope that the world has deleted
    EXPECT_TRUE(Running()) << output;
}

TEST_F(Cars, AChainLoopedIntoItselfEndsTheWalks) {
    const double a = Make(asset::objPackage, 1000, 1000), b = Make(asset::objPackage, 1050, 1000),
                 c = Make(asset::objPackage, 1100, 1000);
    ASSERT_EQ(Method(a, "ConnectEntity", b).error, "");
    // Closes the loop: a pulls b and b pulls a, so following the links never reaches an entity
    // without a follower.
    ASSERT_EQ(Method(b, "ConnectEntity", a).error, "");
    // c is outside the loop, so the search cannot stop by finding it and has to notice that it has
    // come round.
    const rig::ScriptCall met = Method(a, "IsEventuallyConnectedTo", c);
    ASSERT_EQ(met.error, "");
    EXPECT_FALSE(qn::Truth(met.value));
    // A loop has no last entity, and the walk reports that as undefined. AddEntityToChain must
    // accept this answer and leave c unconnected without raising an error.
    EXPECT_EQ(Method(a, "GetLastEntityInChain").value.Kind(), VALUE_UNDEFINED);
    ASSERT_EQ(Method(a, "AddEntityToChain", c).error, "") << "nothing to hang it on";
    EXPECT_EQ(rig::Real(Get(c, "otherConnectedEntity")), qn::noone);
}

TEST_F(Cars, FastEntitiesInViewThrowDustWithTheirOwnVelocity) {
    struct Case {
        double x, y, speed;
        bool dust;
    } cases[] = {{500, 300, 1, false}, {500, 300, 6, true}, {1500, 1500, 6, false}};
    for (const Case& c : cases) {
        const double package = Make(asset::objPackage, c.x, c.y);
        double puff = qn::noone;
        // Dust comes by chance, so a moving package gets up to 100 steps to throw some. The cases
        // that expect none run through all 100.
        for (int i = 0; i < 100 && puff == qn::noone; ++i) {
            // The velocity is set again before each step, or damping would change it while the
            // test waits and the puff's speed could not be predicted.
            Set(package, "phy_speed_x", 0.0);
            Set(package, "phy_speed_y", c.speed);
            Step();
            puff = FirstOf(asset::objDustCloud);
        }
        EXPECT_EQ(puff != qn::noone, c.dust) << c.x << "," << c.y << " at " << c.speed;
        if (puff != qn::noone) {
            // Its first end step, in the same frame, has slowed it by its friction.
            EXPECT_NEAR(rig::Real(Get(puff, "xSpeed")), 0, 1e-9);
            // The puff starts with the package's velocity and is slowed once: 6 * 0.95 = 5.7.
            EXPECT_NEAR(rig::Real(Get(puff, "ySpeed")), c.speed * 0.95, 1e-5);
            CallBuiltin("instance_destroy", qn::noone, puff);
        }
        CallBuiltin("instance_destroy", qn::noone, package);
    }
}

// ---- the player ----

class Player : public Cars {
protected:
    // The car made by SetUp. Calling CreateCar again does not update this copy.
    double car = qn::noone;
    // The base class has to set up the game first, as the player and the run it changes afterwards
    // belong to it.
    void SetUp() override {
        Cars::SetUp();
        const rig::ScriptCall made = Method(PLAYER_ID, "CreateCar", 1000.0, 1000.0);
        ASSERT_EQ(made.error, "");
        car = rig::Real(made.value);
        // In state 2 the player's input reaches the car; with state 1 the controls stay at rest.
        Set(RUN_ID, "state", 2.0);
        Step();  // the first frame starts with no input held
    }
    // Fetches the control struct from the car at each call, so it shows what the latest step
    // wrote.
    double Control(const qn::VariableLink& member) { return rig::Real(qn::Member(Get(car, "ctrl"), member)); }
};

TEST_F(Player, KeysAndThePadMakeTheControls) {
    struct Case {
        std::vector<int32_t> keys;
        uint16_t buttons;
        uint8_t lt, rt;
        int16_t stickX;
        double forward, turn;
    } cases[] = {
        {{VK_W, VK_UP}, 0, 0, 0, 0, 1, 0},
        {{VK_W, VK_S}, 0, 0, 0, 0, 0, 0},
        {{}, 0, 0, 0, 0, 0, 0},
        {{VK_D}, 0, 0, 0, -19661, 0, -0.6},  // the stick beyond 0.25 wins
        {{VK_D}, 0, 0, 0, 6554, 0, 1},       // within it, the keys stand
        {{VK_W}, 0, 255, 255, 0, 1, 0},      // both triggers: even, the keys stand
        {{}, pads::PAD_A, 255, 255, 0, 1, 0},
        {{VK_W}, pads::PAD_B, 0, 255, 0, 0, 0},  // the pad's uneven pairs override W
    };
    // Stick values are divided by about 32768: -19661 gives -0.6, beyond the dead zone of 0.25,
    // while 6554 gives 0.2 and is ignored. In the last case B and the right trigger pull opposite
    // ways, and their 0 replaces the 1 that W alone would give.
    for (const Case& c : cases) {
        for (int32_t key : c.keys) KeyDown(key);
        pads::ControllerState pad;
        pad.buttons = c.buttons;
        pad.leftTrigger = c.lt;
        pad.rightTrigger = c.rt;
        pad.thumbLX = c.stickX;
        SetPad(0, pad);
        Step();
        EXPECT_EQ(Control(var_forward), c.forward) << "case " << (&c - cases);
        EXPECT_NEAR(Control(var_turn), c.turn, 1e-3) << "case " << (&c - cases);
        // Everything is let go and one step run with no input, so that the next case does not
        // inherit a held key or a connected pad.
        for (int32_t key : c.keys) KeyUp(key);
        UnplugPad(0);
        Step();
    }
}

TEST_F(Player, BoostLastsOneStepAndOnlyThePadCanAddIt) {
    KeyDown(VK_SHIFT);
    Step();
    EXPECT_TRUE(qn::Truth(qn::Member(Get(car, "ctrl"), var_boost)));
    // The key is still down here; the request must drop by itself, or one press would start boost
    // after boost.
    Step();
    EXPECT_FALSE(qn::Truth(qn::Member(Get(car, "ctrl"), var_boost))) << "held is not pressed";
    KeyUp(VK_SHIFT);
    pads::ControllerState pad;
    pad.buttons = pads::PAD_X;
    SetPad(0, pad);
    Step();
    EXPECT_TRUE(qn::Truth(qn::Member(Get(car, "ctrl"), var_boost)));
    // The pad's button is still held as well, so it too asks for a boost only in the step in which
    // it went down.
    Step();
    EXPECT_FALSE(qn::Truth(qn::Member(Get(car, "ctrl"), var_boost)));
}

TEST_F(Player, OutsideADayTheControlsStayAtRest) {
    Set(RUN_ID, "state", 1.0);
    KeyDown(VK_W);
    Step(3);
    EXPECT_EQ(Control(var_forward), 0);
    // W has been down since before the state changed. Throttle goes by the key being held, not by
    // the press, so it acts in the first step in state 3.
    Set(RUN_ID, "state", 3.0);
    Step();
    EXPECT_EQ(Control(var_forward), 1);
    Step(2);  // the car steps before its driver: it drives from the next step on
    EXPECT_GT(rig::Real(Get(car, "x")), 1000) << "and the car drives";
}

TEST_F(Player, CreateCarReplacesTheCar) {
    const double first = car;
    const rig::ScriptCall made = Method(PLAYER_ID, "CreateCar", 500.0, 500.0);
    ASSERT_EQ(made.error, "");
    EXPECT_NE(rig::Real(made.value), first);
    // The player's own reference must move to the new car, or its input would go on to an instance
    // that no longer exists.
    EXPECT_EQ(rig::Real(Get(PLAYER_ID, "car")), rig::Real(made.value));
    EXPECT_FALSE(qn::Truth(CallBuiltin("instance_exists", qn::noone, first).value));
}

}  // namespace delivery_car_test
