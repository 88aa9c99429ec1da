// The enemies in the rig over the car fixture game with a physics world: the enemy cars' hit points
// (the impact rule, the grace after a hit, each kind's points, the explosion and the wreck), the
// wrecks, the drivers (the dead zone, the targets, the run gating, backing up after hits) and the
// scissors car (its hitbox, its snips and its off-screen arrow).
//
// A package strikes a car by being made overlapping its right side with a speed along x: the
// contact's normal is then exactly along x, and both velocities "before the update" are the ones
// the test set, since the entities record them in their step before the world moves.
#include <cmath>

#include "content/Game_Assets.h"
#include "tests/game/Delivery_Car_Fixture.h"

// Named: the game's own sources share this target's unity batches.
namespace delivery_enemies_test {

using namespace delivery_car_fixture;

QN_VARIABLE(forward);
QN_VARIABLE(turn);

constexpr double DELIVERING = 3;

class Enemies : public CarRig {
protected:
    double Real(const char* name, double instance) { return rig::Real(Get(instance, name)); }
    double Hp(double car) { return Real("hp", car); }

    // A package made overlapping the car's right side by half a pixel, the two moving along x at the
    // given speeds for one step; the package goes afterwards.
    void Strike(double car, double packageSpeed, double carSpeed = 0) {
        const double package = Make(asset::objPackage, Real("x", car) + 15.5, Real("y", car) - 6);
        Set(package, "phy_speed_x", packageSpeed);
        Set(package, "phy_speed_y", 0.0);
        Set(car, "phy_rotation", 0.0);
        Set(car, "phy_angular_velocity", 0.0);
        Set(car, "phy_speed_x", carSpeed);
        Set(car, "phy_speed_y", 0.0);
        Step();
        ASSERT_EQ(CallBuiltin("instance_destroy", qn::noone, package).error, "");
    }
};

// ---- enemy cars ----

TEST_F(Enemies, EachKindHasItsOwnConstants) {
    struct Case {
        int32_t object;
        double hp, maxForwardSpeed, turnTorque, forwardForce, drawRotAccuracy, corpse;
        bool invulnerable;
    } cases[] = {
        {asset::objCarEnemyLight, 3, 7, 200, 600, 5, asset::objCarCorpseLight, false},
        {asset::objCarEnemyHeavy, 10, 6, 300, 800, 5, asset::objCarCorpseHeavy, false},
        {asset::objCarEnemyScissors, 1, 5, 1500, 2200, 3, asset::objCarCorpseHeavy, true},
    };
    for (const Case& c : cases) {
        const double car = MakeCar(c.object, 1000, 1000);
        EXPECT_EQ(Hp(car), c.hp) << c.object;
        EXPECT_EQ(Real("hpMax", car), c.hp);
        EXPECT_EQ(Real("hpPrevious", car), 1) << "the parent's, before the kind raised hp";
        EXPECT_EQ(Real("maxForwardSpeed", car), c.maxForwardSpeed);
        EXPECT_EQ(Real("turnTorque", car), c.turnTorque);
        EXPECT_EQ(Real("forwardForce", car), c.forwardForce);
        EXPECT_EQ(Real("drawRotAccuracy", car), c.drawRotAccuracy);
        EXPECT_EQ(Real("corpseObject", car), c.corpse);
        EXPECT_EQ(qn::Truth(Get(car, "invulnerable")), c.invulnerable);
        EXPECT_EQ(Real("enginePitch", car), 0.9);
        EXPECT_EQ(Real("engineGain", car), 0.6);
        EXPECT_EQ(Real("iframeTimer", car), 0);
        EXPECT_FALSE(qn::Truth(Get(car, "obstacleCollisionNeedsToBeHandled")));
        ASSERT_EQ(CallBuiltin("instance_destroy", qn::noone, car).error, "");
    }
}

// The impact is the car's speed along the normal minus the package's along the reversed normal,
// both from before the update: above 5 costs a point.
TEST_F(Enemies, TheImpactRuleCountsOnlyAboveFive) {
    struct Case {
        double packageSpeed, carSpeed;
        bool hit;
    } cases[] = {
        {-5, 0, false},      // exactly 5
        {-5.001, 0, true},   // just above
        {0, 6, true},        // the car drives at 6 into a package at rest
        {-3, 3, false},      // closing head-on at 3 each: 0
        {3, 3, true},        // moving together at 3 along the normal: 6
    };
    for (const Case& c : cases) {
        const double car = MakeCar(asset::objCarEnemyLight, 1000, 1000);
        ClearCalls();
        Strike(car, c.packageSpeed, c.carSpeed);
        EXPECT_EQ(Hp(car), c.hit ? 2 : 3) << c.packageSpeed << " against " << c.carSpeed;
        EXPECT_EQ(Real("iframeTimer", car), c.hit ? 30 : 0);
        EXPECT_EQ(Real("damageFlashTimer", car), c.hit ? 10 : 0) << "the car model's flash";
        EXPECT_EQ(FramesPlaying(asset::sndEnemyHit).size(), c.hit ? 1u : 0u);
        ASSERT_EQ(CallBuiltin("instance_destroy", qn::noone, car).error, "");
    }
}

TEST_F(Enemies, AfterAHitThirtyStepsOfGrace) {
    const double car = MakeCar(asset::objCarEnemyLight, 1000, 1000);
    Strike(car, -6);
    ASSERT_EQ(Hp(car), 2);
    Step(9);
    Strike(car, -6);
    EXPECT_EQ(Hp(car), 2) << "10 steps later";
    Step(18);
    Strike(car, -6);
    EXPECT_EQ(Hp(car), 2) << "29 steps later";
    Strike(car, -6);
    EXPECT_EQ(Hp(car), 1) << "30 steps later";
    EXPECT_EQ(FramesPlaying(asset::sndEnemyHit).size(), 2u);
}

// Each counted hit 30 steps apart; the car ends in the step after the last point went, with an
// explosion and its sound, leaving its kind's wreck (or none).
TEST_F(Enemies, HitPointsPerKindThenAnExplosionAndAWreck) {
    struct Case {
        int32_t object;
        int32_t hits;
        int32_t wreck;  // -1: its corpseObject is taken away
    } cases[] = {
        {asset::objCarEnemyLight, 3, asset::objCarCorpseLight},
        {asset::objCarEnemyHeavy, 10, asset::objCarCorpseHeavy},
        {asset::objCarEnemyLight, 3, -1},
    };
    for (const Case& c : cases) {
        const double car = MakeCar(c.object, 1000, 1000);
        if (c.wreck < 0) {
            Set(car, "corpseObject", qn::Undefined());
        }
        const double wrecks = Count(asset::objCarCorpseParent);
        ClearCalls();
        for (int32_t i = 1; i <= c.hits; ++i) {
            if (i > 1) Step(29);
            Strike(car, -6);
            ASSERT_EQ(Hp(car), c.hits - i) << c.object << " hit " << i;
        }
        ASSERT_TRUE(Exists(car)) << "nothing happens in the step of the last hit";
        EXPECT_EQ(Count(asset::objExplosion), 0);
        const double x = Real("x", car), y = Real("y", car);
        Step();
        EXPECT_FALSE(Exists(car));
        ASSERT_EQ(Count(asset::objExplosion), 1);
        EXPECT_EQ(FramesPlaying(asset::sndEnemyDestroyed), std::vector<int64_t>{Frame()});
        const double blast = rig::Real(CallBuiltin("instance_find", qn::noone, double(asset::objExplosion), 0.0).value);
        EXPECT_NEAR(Real("x", blast), x, 1);
        EXPECT_NEAR(Real("y", blast), y, 1);
        EXPECT_NEAR(Real("depth", blast), -Real("y", blast), 1e-9) << "at depth -y";
        EXPECT_EQ(Count(asset::objCarCorpseParent) - wrecks, c.wreck < 0 ? 0 : 1);
        if (c.wreck >= 0) {
            EXPECT_EQ(Count(c.wreck), 1) << "its kind's wreck";
        }
        Step(3);  // the flash is over
    }
}

TEST_F(Enemies, TheWreckCarriesTheCarsMotionOn) {
    const double car = MakeCar(asset::objCarEnemyLight, 1000, 1000);
    Set(car, "hp", 1.0);
    Set(car, "hpPrevious", 1.0);
    Strike(car, -6);
    ASSERT_EQ(Hp(car), 0);
    Set(car, "phy_speed_x", 3.0);
    Set(car, "phy_speed_y", -2.0);
    Set(car, "phy_rotation", 40.0);
    Set(car, "phy_angular_velocity", 90.0);
    Step();
    ASSERT_EQ(Count(asset::objCarCorpseLight), 1);
    const double wreck =
        rig::Real(CallBuiltin("instance_find", qn::noone, double(asset::objCarCorpseLight), 0.0).value);
    // One world step since, with the wreck's damping: the car's values, not a random angle.
    EXPECT_NEAR(Real("phy_speed_x", wreck), 3, 0.1);
    EXPECT_NEAR(Real("phy_speed_y", wreck), -2, 0.1);
    EXPECT_NEAR(Real("phy_angular_velocity", wreck), 90, 8);
    EXPECT_NEAR(Real("phy_rotation", wreck), 40 + 1.5, 1);
}

TEST_F(Enemies, TheScissorsCarTakesNoHits) {
    const double car = MakeCar(asset::objCarEnemyScissors, 1000, 1000);
    ClearCalls();
    Strike(car, -12);
    EXPECT_EQ(Hp(car), 1);
    EXPECT_EQ(Real("iframeTimer", car), 0);
    EXPECT_TRUE(FramesPlaying(asset::sndEnemyHit).empty());
}

TEST_F(Enemies, ObstaclesOnlyRaiseTheFlag) {
    for (int32_t obstacle : {asset::objRock, asset::objBigRock}) {
        const double car = MakeCar(asset::objCarEnemyLight, 1000, 1000);
        const double rock = Make(obstacle, 1020, 1000);
        Step();
        EXPECT_TRUE(qn::Truth(Get(car, "obstacleCollisionNeedsToBeHandled"))) << obstacle;
        EXPECT_EQ(Hp(car), 3);
        for (double instance : {car, rock}) ASSERT_EQ(CallBuiltin("instance_destroy", qn::noone, instance).error, "");
    }
}

// ---- wrecks ----

TEST_F(Enemies, AWreckOfItsOwnLiesStillAtARandomAngleWithItsShadowOffset) {
    const double wreck = Make(asset::objCarCorpseHeavy, 600, 300);
    const double angle = Real("phy_rotation", wreck);
    EXPECT_GE(angle, 0);
    EXPECT_LT(angle, 360);
    ClearCalls();
    Step();
    EXPECT_EQ(Real("phy_speed", wreck), 0);
    const std::vector<rig::LoggedCall> draws = CallsOf("draw_sprite_ext");
    ASSERT_EQ(draws.size(), size_t(2 * CAR_FRAMES)) << "the parent's draw, then the kind's again";
    for (size_t i : {size_t(0), size_t(CAR_FRAMES)}) {
        EXPECT_EQ(draws[i].Arg(2), 602) << "the shadow 2 pixels right";
        EXPECT_EQ(draws[i].Arg(3), 302) << "and 2 down";
    }
}

// ---- drivers ----

class Drivers : public Enemies {
protected:
    void SetUp() override {
        Enemies::SetUp();
        Set(RUN_ID, "state", DELIVERING);
    }
    double Driver(int32_t object, double x, double y) {
        const double driver = Make(object, x, y);
        return driver;
    }
    double CarOf(double driver) { return Real("car", driver); }
    double PlayersCar(double x, double y) {
        const rig::ScriptCall made = Method(PLAYER_ID, "CreateCar", x, y);
        EXPECT_EQ(made.error, "");
        return rig::Real(made.value);
    }
};

TEST_F(Drivers, EachDriverMakesItsCarWhereItStands) {
    struct Case {
        int32_t driver, car;
    } cases[] = {{asset::objEnemyLight, asset::objCarEnemyLight},
                 {asset::objEnemyHeavy, asset::objCarEnemyHeavy},
                 {asset::objEnemyScissors, asset::objCarEnemyScissors}};
    for (const Case& c : cases) {
        const double driver = Driver(c.driver, 700, 800);
        const double car = CarOf(driver);
        ASSERT_TRUE(Exists(car));
        EXPECT_EQ(Real("object_index", car), c.car);
        EXPECT_EQ(Real("x", car), 700);
        EXPECT_EQ(Real("y", car), 800);
        EXPECT_EQ(Real("targetX", driver), 700) << "no player's car yet: its own spot";
        EXPECT_EQ(Real("backingUpTimer", driver), 0);
    }
}

// The car heads along 0 (set through its body) at a target straight along 0 plus the heading's
// offset; the first step keeps it still (the run's gating), the second steers.
TEST_F(Drivers, TurningOnlyBeyondFiveDegreesOffTheTarget) {
    PlayersCar(1800, 1000);
    struct Case {
        double heading, turn;
    } cases[] = {{0, 0}, {5, 0}, {5.01, 1}, {-5, 0}, {-5.01, -1}, {90, 1}, {-170, -1}};
    for (const Case& c : cases) {
        const double driver = Driver(asset::objEnemyLight, 1000, 1000);
        const double car = CarOf(driver);
        Set(car, "phy_rotation", -c.heading);
        Set(RUN_ID, "state", 1.0);
        Step();
        Set(RUN_ID, "state", DELIVERING);
        Step();
        EXPECT_EQ(Control(car, var_turn), c.turn) << "heading " << c.heading;
        EXPECT_EQ(Control(car, var_forward), 1) << "always full throttle";
        ASSERT_EQ(CallBuiltin("instance_destroy", qn::noone, driver).error, "");
        ASSERT_EQ(CallBuiltin("instance_destroy", qn::noone, car).error, "");
    }
}

TEST_F(Drivers, TheScissorsDriverHeadsForTheChainCentreTheOthersForTheCar) {
    // A package that pulls another counts towards the centre.
    const double player = PlayersCar(1500, 1000);
    const double front = Make(asset::objPackage, 1500, 1080), back = Make(asset::objPackage, 1500, 1120);
    ASSERT_EQ(Method(player, "ConnectEntity", front).error, "");
    ASSERT_EQ(Method(front, "ConnectEntity", back).error, "");
    const double scissors = Driver(asset::objEnemyScissors, 500, 500), light = Driver(asset::objEnemyLight, 500, 1500);
    Step(2);
    EXPECT_NEAR(Real("targetY", scissors), Real("chainCenterY", player), 1e-9);
    EXPECT_GT(Real("chainCenterY", player), Real("y", player) + 10) << "the package pulls the centre down";
    EXPECT_NEAR(Real("targetY", light), Real("y", player), 2) << "the car as of the begin step";
    ASSERT_EQ(CallBuiltin("instance_destroy", qn::noone, player).error, "");
    const double lastX = Real("targetX", light);
    Step();
    EXPECT_EQ(Real("targetX", light), lastX) << "no player's car: the last target stays";
}

// Hits seen while a back-up runs are dropped: 19 steps of reversing for two hits 10 or 20 steps
// apart, two back-ups for hits 21 steps apart.
TEST_F(Drivers, TwoHitsInQuickSuccessionBackUpOnce) {
    struct Case {
        int32_t apart, reversing;
    } cases[] = {{10, 19}, {20, 19}, {21, 38}};
    for (const Case& c : cases) {
        const double driver = Driver(asset::objEnemyHeavy, 1000, 1000);
        const double car = CarOf(driver);
        Step();  // a new driver's timer goes below 0 in its first step
        int32_t reversing = 0;
        for (int32_t step = 1; step <= 60; ++step) {
            if (step == 1 || step == 1 + c.apart) Set(car, "obstacleCollisionNeedsToBeHandled", qn::Value::Bool(true));
            Step();
            EXPECT_FALSE(qn::Truth(Get(car, "obstacleCollisionNeedsToBeHandled"))) << "seen and lowered";
            if (Control(car, var_forward) != -0.5) continue;
            ++reversing;
            EXPECT_EQ(std::fabs(Control(car, var_turn)), 0.5);
        }
        EXPECT_EQ(reversing, c.reversing) << "hits " << c.apart << " steps apart";
        ASSERT_EQ(CallBuiltin("instance_destroy", qn::noone, driver).error, "");
        ASSERT_EQ(CallBuiltin("instance_destroy", qn::noone, car).error, "");
    }
}

TEST_F(Drivers, OutsideDeliveriesTheChaseIsCancelledButABackUpRunsOn) {
    const double driver = Driver(asset::objEnemyLight, 1000, 1000);
    const double car = CarOf(driver);
    Set(RUN_ID, "state", 2.0);
    Step(2);
    EXPECT_EQ(Control(car, var_forward), 0);
    Set(car, "obstacleCollisionNeedsToBeHandled", qn::Value::Bool(true));
    Step();
    EXPECT_EQ(Control(car, var_forward), -0.5);
    Set(RUN_ID, "state", DELIVERING);
    Step(19);
    EXPECT_EQ(Control(car, var_forward), 1) << "the chase again once the back-up is over";
}

TEST_F(Drivers, ADriverEndsWhenItsCarsHitPointsAreGone) {
    const double driver = Driver(asset::objEnemyLight, 1000, 1000);
    const double car = CarOf(driver);
    Step();
    Set(car, "hp", 0.0);
    Step();
    EXPECT_FALSE(Exists(driver));
    EXPECT_FALSE(Exists(car)) << "the car ends in its own step of the same frame";
    EXPECT_EQ(Count(asset::objCarCorpseLight), 1);
    // A driver whose car went some other way stays, steering nothing, and keeps its timer.
    const double other = Driver(asset::objEnemyHeavy, 1000, 1000);
    Step();
    ASSERT_EQ(CallBuiltin("instance_destroy", qn::noone, CarOf(other)).error, "");
    Step(3);
    EXPECT_TRUE(Exists(other));
    EXPECT_EQ(Real("backingUpTimer", other), -1);
}

TEST_F(Drivers, ADriverIsVisibleOnlyNearTheView) {
    struct Case {
        double x, y;
        bool visible;
    } cases[] = {{480, 270, true}, {-19, 270, true}, {-21, 270, false}, {480, 561, false}};
    for (const Case& c : cases) {
        const double driver = Driver(asset::objEnemyLight, c.x, c.y);
        Step();
        EXPECT_EQ(qn::Truth(Get(driver, "visible")), c.visible) << c.x << "," << c.y;
        ASSERT_EQ(CallBuiltin("instance_destroy", qn::noone, CarOf(driver)).error, "");
        ASSERT_EQ(CallBuiltin("instance_destroy", qn::noone, driver).error, "");
    }
}

// ---- the scissors car ----

TEST_F(Enemies, TheHitboxRides35PixelsAheadOfTheTurnedCar) {
    struct Case {
        double rotation, dx, dy;
    } cases[] = {{0, 35, 0}, {-90, 0, -35}, {30, 35 * std::cos(M_PI / 6), 17.5}};
    for (const Case& c : cases) {
        const double car = MakeCar(asset::objCarEnemyScissors, 1000, 1000);
        const double hitbox = Real("scissorHitbox", car);
        EXPECT_EQ(Real("car", hitbox), car);
        EXPECT_FALSE(qn::Truth(Get(hitbox, "visible")));
        Set(car, "phy_rotation", c.rotation);
        Step();
        EXPECT_NEAR(Real("x", hitbox) - Real("x", car), c.dx, 1e-4) << "rotation " << c.rotation;
        EXPECT_NEAR(Real("y", hitbox) - Real("y", car), c.dy, 1e-4) << "rotation " << c.rotation;
        EXPECT_NEAR(Real("depth", hitbox), -Real("y", hitbox), 1) << "depth is whole";
        EXPECT_EQ(Real("image_xscale", hitbox), 1) << "its 35-pixel sprite kept at 35";
        ASSERT_EQ(CallBuiltin("instance_destroy", qn::noone, car).error, "");
        EXPECT_FALSE(Exists(hitbox)) << "the hitbox goes with its car";
    }
}

TEST_F(Enemies, ANewScissorsCarSnipsAtOnceSixStepsAPose) {
    const double car = MakeCar(asset::objCarEnemyScissors, 1000, 1000);
    std::vector<double> poses;
    for (int32_t i = 0; i < 13; ++i) {
        Step();
        poses.push_back(Real("sprite_index", car));
        if (i == 0) {
            const double taunt = Real("snipTauntTimer", car);
            EXPECT_TRUE(taunt >= 60 && taunt <= 120) << taunt;
        }
    }
    std::vector<double> expected(6, asset::sprScissorsSnip1);
    expected.insert(expected.end(), 6, asset::sprScissorsSnip2);
    expected.push_back(asset::sprCarScissors);
    EXPECT_EQ(poses, expected);
    EXPECT_FALSE(qn::Truth(Method(car, "IsDoingSnipAnimation").value));
    ASSERT_EQ(Method(car, "StartSnipAnimation").error, "");
    EXPECT_TRUE(qn::Truth(Method(car, "IsDoingSnipAnimation").value));
}

// The view stays at (0, 0) 960 x 540 here: the inner rectangle is (50, 50) - (910, 490).
TEST_F(Enemies, TheArrowPointsAtTheScissorsCarOnlyFromOutsideTheInnerRectangle) {
    struct Case {
        double x, y;
        bool arrow;
        double ax, ay, angle;
    } cases[] = {
        {480, 270, false, 0, 0, 0},
        {900, 270, false, 0, 0, 0},
        {1480, 270, true, 910, 270, 90},
        {480, 1270, true, 480, 490, 360},
    };
    for (const Case& c : cases) {
        const double car = MakeCar(asset::objCarEnemyScissors, c.x, c.y);
        ClearCalls();
        Step();
        std::vector<rig::LoggedCall> arrows;
        for (const rig::LoggedCall& d : CallsOf("draw_sprite_ext"))
            if (d.Arg(0) == asset::sprScissorsArrow) arrows.push_back(d);
        ASSERT_EQ(arrows.size(), c.arrow ? 1u : 0u) << c.x << "," << c.y;
        if (c.arrow) {
            EXPECT_NEAR(arrows[0].Arg(2), c.ax, 1e-3);
            EXPECT_NEAR(arrows[0].Arg(3), c.ay, 1e-3);
            EXPECT_EQ(arrows[0].Arg(4), 2);
            EXPECT_NEAR(arrows[0].Arg(6), c.angle, 1e-3);
            EXPECT_NEAR(arrows[0].Arg(1), std::fmod(TimeMilliseconds() / 200.0, ARROW_FRAMES), 1e-9)
                << "its frame from real time";
        }
        ASSERT_EQ(CallBuiltin("instance_destroy", qn::noone, car).error, "");
    }
}

}  // namespace delivery_enemies_test
