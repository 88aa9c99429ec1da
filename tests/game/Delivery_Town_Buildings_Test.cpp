// Homes, restaurants, rocks and signs in the rig over the town game: what each builds around
// itself and where, the home's delivery rules over the day's clock, the restaurant's row of
// packages on ropes, the props' stacks, and every clean-up.
#include <cmath>

#include "content/Game_Assets.h"
#include "runner/instances/events/Event_Kinds.h"
#include "tests/game/Delivery_Town_Fixture.h"

// Named: the game's own sources share this target's unity batches.
namespace delivery_town_buildings_test {

using namespace delivery_town_fixture;

// Makes var_xx, and the next line var_yy: the member keys with which the tests read the corner
// points of a fence line.
QN_VARIABLE(xx);
QN_VARIABLE(yy);

constexpr double ROPE_MAX_LENGTH = 22;  // physics_joint_get_value's code for a rope's length

class Buildings : public TownRig {
protected:
    void SetUp() override {
        TownRig::SetUp();
        rig::RigOptions options;
        options.logged = {"draw_sprite_ext", "draw_self", "audio_play_sound"};
        ASSERT_TRUE(Open(options)) << output;
        ClearCalls();
    }
    // x and y are the yard's centre: 200, 175 with a size of 200 by 150 puts the top-left corner
    // at (100, 100). A failed script is reported with EXPECT because ASSERT returns without a
    // value and cannot stand in a function that gives back a number.
    double Home(double x, double y, double w, double h, double angle) {
        const rig::ScriptCall made = CallGlobal("GenerateHome", qn::noone, x, y, w, h, angle);
        EXPECT_EQ(made.error, "");
        return rig::Real(made.value);
    }
    double RestaurantWith(double x, double y, double packages) {
        const rig::ScriptCall made = CallGlobal("GenerateRestaurant", qn::noone, x, y, packages);
        EXPECT_EQ(made.error, "");
        return rig::Real(made.value);
    }
    bool Exists(const qn::In& id) { return qn::Truth(CallBuiltin("instance_exists", qn::noone, id).value); }
    // A package the player's car is towing, standing at (x, y).
    double TowedPackage(double x, double y) {
        const double p = Make(asset::objPackage, x, y);
        // No rope or car is involved: canBeDelivered is the flag a home goes by, so setting it by
        // hand is enough to count as towed.
        Set(p, "canBeDelivered", qn::Value::Bool(true));
        return p;
    }
    size_t Chimes() {
        size_t n = 0;
        for (const rig::LoggedCall& c : CallsOf("audio_play_sound")) n += c.Arg(0) == asset::sndDeliver ? 1 : 0;
        return n;
    }
};

// ---- homes ----

TEST_F(Buildings, AHomeFencesItsYardAroundItselfAndMarksTheDeliveryAreaInside) {
    const double home = Home(200, 175, 200, 150, 0);  // the yard's top-left corner at (100, 100)
    EXPECT_EQ(Real(home, "object_index"), asset::objHome);
    const double sprite = Real(home, "sprite_index");
    EXPECT_TRUE(sprite == asset::sprHouseA || sprite == asset::sprHouseB);
    EXPECT_FALSE(qn::Truth(Get(home, "delivered")));
    const double yard = rig::Real(Get(home, "fenceArea"));
    EXPECT_EQ(Real(yard, "object_index"), asset::objFenceArea);
    EXPECT_EQ(qn::ArrayLength(Get(yard, "lines")), 6) << "a home's yard has gaps";
    const qn::Value corner = qn::Element(qn::Element(Get(yard, "lines"), 0), 0);
    EXPECT_NEAR(rig::Real(qn::Member(corner, var_xx)), 100, 1e-3);
    EXPECT_NEAR(rig::Real(qn::Member(corner, var_yy)), 100, 1e-3);
    const double area = rig::Real(Get(home, "deliveryArea"));
    EXPECT_EQ(Real(area, "object_index"), asset::objHomeDeliveryArea);
    EXPECT_EQ(Real(area, "home"), home);
    // The area begins 20 pixels from the corner along the diagonal, 20 / sqrt(2) = 14.14 on each
    // axis, and its scales are the yard's 200 and 150 less 40.
    EXPECT_NEAR(Real(area, "x"), 114.14, 1e-2);
    EXPECT_NEAR(Real(area, "y"), 114.14, 1e-2);
    EXPECT_EQ(Real(area, "image_xscale"), 160);
    EXPECT_EQ(Real(area, "image_yscale"), 110);
    EXPECT_EQ(Real(area, "image_angle"), 0);
    const double ground = rig::Real(Get(home, "ground"));
    EXPECT_EQ(Real(ground, "object_index"), asset::objGround);
    EXPECT_NEAR(Real(ground, "x"), 100, 1e-3);
    EXPECT_NEAR(Real(ground, "y"), 100, 1e-3);
    EXPECT_EQ(Real(ground, "sprite_index"), asset::sprHomeYard);
    // The scale is the yard's size over 64, 3.125 by 2.34375, so that a sprite 64 pixels across
    // fills the yard.
    EXPECT_EQ(Real(ground, "image_xscale"), 200.0 / 64);
    EXPECT_EQ(Real(ground, "image_yscale"), 150.0 / 64);
    // Both on the "Ground" layer.
    const double groundLayer = rig::Real(CallBuiltin("layer_get_id", qn::noone, qn::Value::String("Ground")).value);
    EXPECT_EQ(Real(area, "layer"), groundLayer);
    EXPECT_EQ(Real(ground, "layer"), groundLayer);
    // A turned yard turns its delivery area and ground with it.
    const double turned = Home(1000, 1000, 300, 200, 45);
    EXPECT_EQ(Real(Get(turned, "deliveryArea"), "image_angle"), 45);
    EXPECT_EQ(Real(Get(turned, "ground"), "image_angle"), 45);
}

TEST_F(Buildings, AHomeTakesTheFirstTowedPackageOnlyWhenItLiesInTheAreaInTime) {
    // The home takes the first package whose canBeDelivered is set and looks no further: if that
    // one lies outside the area, a second one inside is not taken. With the timer at 5400 delivery
    // is already refused while IsTooLate still answers false; at 5401 it answers true.
    struct Case {
        const char* what;
        double timer;
        bool firstTowed, firstInside, secondInside;
        bool delivered;
    } cases[] = {
        {"a towed package inside", 0, true, true, false, true},
        {"the first towed one outside hides the second inside", 0, true, false, true, false},
        {"one not towed is passed over for the next", 0, false, true, true, true},
        {"at the last step of the day", 5400, true, true, false, false},
        {"too late", 5401, true, true, false, false},
    };
    for (const Case& c : cases) {
        const double home = Home(1000, 1000, 300, 300, 0);
        // The yard spans 850 to 1150 on both axes, so 1000 and 1010 lie inside, 2000 and 2500 far
        // outside. The first package is created before the second, and the cases rely on the home
        // meeting them in that order.
        const double first = Make(asset::objPackage, c.firstInside ? 1000 : 2000, 1000);
        Set(first, "canBeDelivered", qn::Value::Bool(c.firstTowed));
        const double second = TowedPackage(c.secondInside ? 1010 : 2500, 1000);
        Set(RUN_ID, "timer", c.timer);
        ClearCalls();
        Step();
        EXPECT_EQ(qn::Truth(Get(home, "delivered")), c.delivered) << c.what;
        EXPECT_EQ(Real(RUN_ID, "runScore"), c.delivered ? 1 : 0) << c.what;
        EXPECT_EQ(Chimes(), c.delivered ? 1u : 0u) << c.what;
        EXPECT_EQ(Real(first, "releases") + Real(second, "releases"), c.delivered ? 1 : 0) << c.what;
        EXPECT_EQ(qn::Truth(Method(home, "IsTooLate").value), c.timer > 5400) << c.what;
        // A package or home left over would take part in the next case, and the score, expected to
        // be 0 or 1 every time, has to start from nothing again.
        for (double id : {home, first, second}) CallBuiltin("instance_destroy", qn::noone, id);
        ResetRun();
    }
}

TEST_F(Buildings, ADeliveredHomeTakesNoSecondPackage) {
    const double home = Home(1000, 1000, 300, 300, 0);
    const double first = TowedPackage(1000, 1000);
    Step();
    ASSERT_TRUE(qn::Truth(Get(home, "delivered")));
    const double second = TowedPackage(1010, 1010);
    CallBuiltin("instance_destroy", qn::noone, first);
    ClearCalls();
    Step(3);
    // The steps above test the home's own search. Calling Deliver directly shows that the method
    // itself refuses once delivered is set.
    ASSERT_EQ(Method(home, "Deliver", second).error, "");
    EXPECT_EQ(Real(RUN_ID, "runScore"), 1);
    EXPECT_EQ(Real(second, "releases"), 0);
    EXPECT_EQ(Chimes(), 0u);
}

TEST_F(Buildings, AHomesCleanUpDestroysWhatItMadeAndLeavesNoone) {
    const double home = Home(1000, 1000, 300, 300, 45);
    // The ids are read before the home goes, as its variables cannot be read afterwards.
    const double companions[3] = {rig::Real(Get(home, "fenceArea")), rig::Real(Get(home, "ground")),
                                  rig::Real(Get(home, "deliveryArea"))};
    ASSERT_EQ(CallBuiltin("instance_destroy", qn::noone, home).error, "");
    for (double c : companions) EXPECT_FALSE(Exists(c));
    EXPECT_TRUE(All(asset::objFence).empty()) << "the yard's fences went with it";
    // A home whose Initialize never ran has nothing to destroy.
    const double bare = Make(asset::objHome, 500, 500);
    CallBuiltin("instance_destroy", qn::noone, bare);
    EXPECT_TRUE(All(asset::objFenceArea).empty());
    // The clean-up's result, seen by running it on a home that stays.
    const double kept = Home(1000, 1000, 300, 300, 0);
    // Performing the event runs the clean-up code without removing the home, so its variables can
    // still be read. They have to be noone afterwards, or a second run would act on instances that
    // are gone.
    CallBuiltin("event_perform_object", kept, double(asset::objHome), double(EVENT_TYPE_CLEANUP), 0.0);
    for (const char* v : {"fenceArea", "ground", "deliveryArea"}) EXPECT_EQ(Real(kept, v), qn::noone) << v;
    CallBuiltin("event_perform_object", kept, double(asset::objHome), double(EVENT_TYPE_CLEANUP), 0.0);
    EXPECT_EQ(Real(kept, "fenceArea"), qn::noone) << "a second clean-up finds nothing";
}

TEST_F(Buildings, AHomeDrawsItsHouseFlat) {
    const double home = Home(1000, 1000, 300, 300, 0);
    ClearCalls();
    Step();
    // The house goes through draw_self, once; stacks go through draw_sprite_ext, where its sprite
    // must not turn up.
    ASSERT_EQ(CallsOf("draw_self").size(), 1u);
    for (const rig::LoggedCall& c : CallsOf("draw_sprite_ext"))
        EXPECT_NE(c.Arg(0), Real(home, "sprite_index")) << "the house is not stacked";
}

// ---- restaurants ----

TEST_F(Buildings, ARestaurantLinesItsPackagesUpOnRopesAndPutsItsSignAbove) {
    // The seed is set again further down to replay the same numbers, so the restaurant must be the
    // first to draw any after this line.
    CallBuiltin("random_set_seed", qn::noone, 31.0);
    const double restaurant = RestaurantWith(1000, 1000, 3);
    const std::vector<double> packages = All(asset::objPackage);
    ASSERT_EQ(packages.size(), 3u);
    // The row starts from (1200, 1200), 200 right of and below the restaurant, and runs up and to
    // the right at 45 degrees. The first package is 60 pixels along, 42.43 on each axis, giving
    // (1242.43, 1157.57); each further one adds 40 pixels, 28.28 on each axis.
    const double at[3][2] = {{1242.43, 1157.57}, {1270.71, 1129.29}, {1298.99, 1101.01}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(Real(packages[i], "x"), at[i][0], 1e-2) << i;
        EXPECT_NEAR(Real(packages[i], "y"), at[i][1], 1e-2) << i;
    }
    // Each package tied to the next by the earlier one, 40 pixels of rope.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(Real(packages[i], "connectedEntity"), packages[i + 1]);
        EXPECT_EQ(Real(packages[i + 1], "otherConnectedEntity"), packages[i]);
        EXPECT_NEAR(rig::Real(CallBuiltin("physics_joint_get_value", qn::noone, Get(packages[i], "joint"),
                                          ROPE_MAX_LENGTH)
                                  .value),
                    40, 1e-3);
    }
    EXPECT_EQ(Get(packages[2], "joint").Kind(), VALUE_UNDEFINED) << "the last one pulls nothing";
    // The bodies' turns: -45 and a draw of random_range(-30, 30) each, in package order, which is
    // all the restaurant draws after its yard (irandom, 2 x 2 irandom_range, choose).
    CallBuiltin("random_set_seed", qn::noone, 31.0);
    CallBuiltin("irandom", qn::noone, 3.0);
    for (int i = 0; i < 4; ++i) CallBuiltin("irandom_range", qn::noone, 0.0, 10.0);
    CallBuiltin("choose", qn::noone, 0.0, 1.0);
    for (double p : packages) {
        const double turn = -45 + rig::Real(CallBuiltin("random_range", qn::noone, -30.0, 30.0).value);
        EXPECT_NEAR(Real(p, "phy_rotation"), turn, 1e-3);
    }
    const double yard = rig::Real(Get(restaurant, "fenceArea"));
    EXPECT_EQ(Real(yard, "width"), 800);
    EXPECT_EQ(Real(yard, "height"), 500);
    EXPECT_EQ(Real(yard, "angle"), 45);
    EXPECT_EQ(qn::ArrayLength(Get(yard, "lines")), 6);
    const qn::Value lines = Get(yard, "lines");
    const qn::Value corner = qn::Element(qn::Element(lines, 0), 0);
    const double px = rig::Real(qn::Member(corner, var_xx)), py = rig::Real(qn::Member(corner, var_yy));
    // The top-left corner, turned by 45 degrees about the yard's centre (1070, 1070).
    const double rad = 45 * M_PI / 180, dx = -400, dy = -250;
    // y grows downwards, so a counter-clockwise turn adds dy * sin to x and takes dx * sin off y.
    // With half sizes of 400 and 250 the corner comes to 1070 - 282.84 - 176.78 = 610.38 across
    // and about 1176.07 down.
    EXPECT_NEAR(px, 1070 + dx * std::cos(rad) + dy * std::sin(rad), 1e-2);
    EXPECT_NEAR(py, 1070 - dx * std::sin(rad) + dy * std::cos(rad), 1e-2);
    const double sign = FirstOf(asset::objBurgerSign);
    EXPECT_EQ(Real(sign, "x"), 1000);
    EXPECT_EQ(Real(sign, "y"), 960);
    EXPECT_EQ(Real(sign, "depth"), -1010);
    const double ground = rig::Real(Get(restaurant, "ground"));
    EXPECT_EQ(Real(ground, "sprite_index"), asset::sprRestaurantYard);
    EXPECT_EQ(Real(ground, "image_angle"), 45);
    EXPECT_EQ(Real(ground, "image_xscale"), 800.0 / 160);
    EXPECT_EQ(Real(ground, "image_yscale"), 500.0 / 100);
    // The ground is placed at the yard's turned corner, not at its centre, and given the same
    // angle, so that it lines up with the fence.
    EXPECT_NEAR(Real(ground, "x"), px, 1e-3);
    EXPECT_NEAR(Real(ground, "y"), py, 1e-3);
}

TEST_F(Buildings, ARestaurantWithNoneOrOnePackageTiesNoRope) {
    RestaurantWith(1000, 1000, 0);
    EXPECT_TRUE(All(asset::objPackage).empty());
    EXPECT_EQ(All(asset::objBurgerSign).size(), 1u);
    EXPECT_EQ(All(asset::objGround).size(), 1u);
    RestaurantWith(3000, 3000, 1);
    const std::vector<double> one = All(asset::objPackage);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NEAR(std::hypot(Real(one[0], "x") - 3200, Real(one[0], "y") - 3200), 60, 1e-3);
    EXPECT_EQ(Get(one[0], "joint").Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Real(one[0], "otherConnectedEntity"), qn::noone);
}

TEST_F(Buildings, ARestaurantsCleanUpTakesItsYardAndGroundAndLeavesPackagesAndSign) {
    const double restaurant = RestaurantWith(1000, 1000, 2);
    const double yard = rig::Real(Get(restaurant, "fenceArea")), ground = rig::Real(Get(restaurant, "ground"));
    CallBuiltin("event_perform_object", restaurant, double(asset::objRestaurant), double(EVENT_TYPE_CLEANUP), 0.0);
    EXPECT_EQ(Real(restaurant, "fenceArea"), qn::noone);
    EXPECT_EQ(Real(restaurant, "ground"), qn::noone);
    EXPECT_FALSE(Exists(yard));
    EXPECT_FALSE(Exists(ground));
    // The clean-up has already run once by hand; destroying the restaurant runs it again and must
    // cope with noone. Packages and sign are instances of their own and outlive it.
    CallBuiltin("instance_destroy", qn::noone, restaurant);
    EXPECT_EQ(All(asset::objPackage).size(), 2u);
    EXPECT_EQ(All(asset::objBurgerSign).size(), 1u);
    EXPECT_TRUE(All(asset::objFence).empty());
    const double bare = Make(asset::objRestaurant, 0, 0);
    CallBuiltin("instance_destroy", qn::noone, bare);
    Step();
    EXPECT_TRUE(Running());
}

TEST_F(Buildings, ARestaurantDrawsItsStackWithTheScriptsDefaults) {
    const double restaurant = RestaurantWith(1000, 1000, 0);
    ClearCalls();
    Step();
    std::vector<rig::LoggedCall> draws;
    for (const rig::LoggedCall& c : CallsOf("draw_sprite_ext"))
        if (c.Arg(0) == Real(restaurant, "sprite_index")) draws.push_back(c);
    // 25 draws are the shadow and 24 slices; the sign's draws are left out by comparing sprites.
    ASSERT_EQ(draws.size(), 25u);
    EXPECT_EQ(draws[0].Arg(2), 1000) << "no shadow offset";
    EXPECT_EQ(draws[0].Arg(3), 1000);
}

// ---- rocks and signs ----

TEST_F(Buildings, ABigRockPicksItsHeightAndTurnAndRisesByItWhenDrawn) {
    CallBuiltin("random_set_seed", qn::noone, 8.0);
    const double rock = Make(asset::objBigRock, 500, 500);
    // Seeding again with 8 and asking for height first and turn second repeats the rock's own
    // choice; the other order would give different values.
    CallBuiltin("random_set_seed", qn::noone, 8.0);
    const double height = rig::Real(CallBuiltin("irandom_range", qn::noone, 3.0, 8.0).value);
    const double turn = rig::Real(CallBuiltin("random", qn::noone, 360.0).value);
    EXPECT_EQ(Real(rock, "height"), height);
    EXPECT_NEAR(Real(rock, "phy_rotation"), turn, 1e-3);
    const double sprite = Real(rock, "sprite_index");
    // irandom_range includes both ends, so 3 and 8 are the smallest and largest height a rock can
    // pick.
    for (double h : {3.0, 8.0}) {
        Set(rock, "height", h);
        ClearCalls();
        Step();
        std::vector<rig::LoggedCall> draws;
        for (const rig::LoggedCall& c : CallsOf("draw_sprite_ext"))
            if (c.Arg(0) == sprite) draws.push_back(c);
        ASSERT_EQ(draws.size(), 7u);
        // Draw 0 is the shadow and draw 1 the lowest slice, so the offset is 6 for a height of 3
        // and 16 for a height of 8.
        EXPECT_EQ(draws[0].Arg(2) - draws[1].Arg(2), 2 * h) << "the shadow's offset";
        EXPECT_EQ(draws[0].Arg(3) - draws[1].Arg(3), 2 * h);
        EXPECT_NEAR(draws[1].Arg(3) - draws[2].Arg(3), 1.3 + h, 1e-9) << "slices rise by verAngle + height";
        // The height is added to the camera's verAngle while the rock draws, a rise of 4.3 or 9.3
        // a slice. Left there, it would raise the stacks drawn afterwards and grow with each
        // frame.
        EXPECT_NEAR(Real(CAMERA_ID, "verAngle"), 1.3, 1e-9) << "the camera's rise put back";
    }
}

TEST_F(Buildings, TheSignTurnsADegreeAStepShownInJumpsOfFive) {
    const double sign = Make(asset::objBurgerSign, 300, 300);
    const double rock = Make(asset::objRock, 600, 300);
    const double signSprite = Real(sign, "sprite_index"), rockSprite = Real(rock, "sprite_index");
    // Multiples of 5, to the nearest: 1 and 2 give 0, 3 to 7 give 5, and 8 / 5 = 1.6 gives 10. At
    // one degree a step, the picture changes only at 3 and at 8.
    const double drawn[] = {0, 0, 5, 5, 5, 5, 5, 10};  // image_angle 1 .. 8 when drawn
    for (double want : drawn) {
        ClearCalls();
        Step();
        int signs = 0, rocks = 0;
        for (const rig::LoggedCall& c : CallsOf("draw_sprite_ext")) {
            if (c.Arg(0) == signSprite) {
                EXPECT_EQ(c.Arg(6), want) << "at image_angle " << Real(sign, "image_angle");
                if (signs++ == 0) {
                    EXPECT_EQ(c.Arg(2), 302) << "the sign's shadow offset";
                }
            }
            // rocks++ runs only when the sprite matches, so it counts every rock draw, while the
            // block is entered for the first, the shadow.
            if (c.Arg(0) == rockSprite && rocks++ == 0) {
                EXPECT_EQ(c.Arg(2), 602) << "the rock's shadow offset";
                EXPECT_EQ(c.Arg(3), 302);
            }
        }
        EXPECT_EQ(signs, 11);
        EXPECT_EQ(rocks, 9);
    }
    EXPECT_EQ(Real(sign, "image_angle"), 8) << "never wrapped";
}

}  // namespace delivery_town_buildings_test
