// The sprite stacking scripts and the camera, run in the rig over the fixture game: what a stack
// draws, slice by slice, and how the camera follows the player's car and places view 0.
#include <cmath>

#include "tests/game/Delivery_Fixture.h"

// Named: the game's own sources share this target's unity batches.
namespace delivery_stacking_test {

using namespace delivery_fixture;

// Compared with argument 7 of the first draw. The logged arguments follow draw_sprite_ext's own
// order: sprite 0, frame 1, x 2, y 3, scales 4 and 5, rotation 6, colour 7, alpha 8.
constexpr double SHADOW_COLOUR = 0x252426;  // 2434086

class Stacking : public rig::GameRig {
protected:
    // The stacking script takes its angles from the instance in the global Cam, so that has to be
    // set before a test draws. ClearCalls comes last: draws made while the game starts would
    // otherwise be counted with the test's own.
    void SetUp() override {
        rig::GameRig::SetUp();
        rig::RigOptions options;
        options.logged = {"draw_sprite_ext"};
        ASSERT_TRUE(Start(Game(), options)) << output;
        SetGlobal("Cam", CAMERA_ID);
        SetGlobal("Run", qn::noone);
        ClearCalls();
    }
    // The y of every draw, in order.
    std::vector<double> Ys() const {
        std::vector<double> ys;
        for (const rig::LoggedCall& c : CallsOf("draw_sprite_ext")) ys.push_back(c.Arg(3));
        return ys;
    }
};

TEST_F(Stacking, EightFramesRiseByVerAngleOverTheirShadow) {
    const rig::ScriptCall call =
        CallGlobal("DrawSpriteStacked", qn::noone, SPR_STACK, 50.0, 100.0, 1.0, 1.0, 0.0, 0xFF8040, 0.75, 2.0, 2.0);
    ASSERT_EQ(call.error, "");
    EXPECT_EQ(call.value.Kind(), VALUE_UNDEFINED);
    const std::vector<rig::LoggedCall> draws = CallsOf("draw_sprite_ext");
    ASSERT_EQ(draws.size(), 8u);
    // The shadow: frame 0 at the offset, darkened and half transparent whatever the slices get.
    EXPECT_EQ(draws[0].Arg(1), 0);
    EXPECT_EQ(draws[0].Arg(2), 52);
    EXPECT_EQ(draws[0].Arg(3), 102);
    EXPECT_EQ(draws[0].Arg(7), SHADOW_COLOUR);
    EXPECT_EQ(draws[0].Arg(8), 0.5);
    // Slice n lies 1.3 * (n - 1) above the given y, 1.3 being the camera's starting verAngle:
    // frame 1 at 100, frame 2 at 98.7, frame 7 at 100 - 7.8 = 92.2.
    const double ys[] = {100, 98.7, 97.4, 96.1, 94.8, 93.5, 92.2};
    for (int frame = 1; frame < 8; ++frame) {
        const rig::LoggedCall& d = draws[size_t(frame)];
        EXPECT_EQ(d.Arg(0), SPR_STACK);
        EXPECT_EQ(d.Arg(1), frame);
        EXPECT_EQ(d.Arg(2), 50) << "x never changes";
        EXPECT_NEAR(d.Arg(3), ys[frame - 1], 1e-9) << "frame " << frame;
        EXPECT_EQ(d.Arg(7), 0xFF8040);
        EXPECT_EQ(d.Arg(8), 0.75);
    }
}

TEST_F(Stacking, RotationSnapsToTheStepAfterTheCamerasTurn) {
    struct Case {
        // drawn is rotation + horAngle, rounded to the nearest multiple of step. 92 / 5 = 18.4
        // goes down to 18 steps, 90; 93 / 5 = 18.6 goes up to 95. The third case fixes the order:
        // 10 + 3 = 13 rounds to 15, while snapping first and adding the camera's turn afterwards
        // would give 13.
        double rotation, horAngle, step, drawn;
    } cases[] = {{92, 0, 5, 90}, {93, 0, 5, 95}, {10, 3, 5, 15}, {44, 0, 1, 44}, {44.6, 0, 1, 45}};
    for (const Case& c : cases) {
        Set(CAMERA_ID, "horAngle", c.horAngle);
        ClearCalls();
        CallGlobal("DrawSpriteStacked", qn::noone, SPR_STACK, 0.0, 0.0, 1.0, 1.0, c.rotation, qn::c_white, 1.0, 0.0,
                   0.0, c.step);
        const std::vector<rig::LoggedCall> draws = CallsOf("draw_sprite_ext");
        ASSERT_EQ(draws.size(), 8u);
        for (const rig::LoggedCall& d : draws) EXPECT_EQ(d.Arg(6), c.drawn) << c.rotation << " + " << c.horAngle;
    }
}

TEST_F(Stacking, OneFrameDrawsItsShadowAndNoSpriteDrawsNothing) {
    // Frame 0 serves as the shadow and slices start at frame 1, so a sprite with one frame has no
    // slice to draw.
    CallGlobal("DrawSpriteStacked", qn::noone, SPR_ONE, 10.0, 10.0, 1.0, 1.0, 0.0, qn::c_white, 1.0);
    ASSERT_EQ(CallsOf("draw_sprite_ext").size(), 1u);
    EXPECT_EQ(CallsOf("draw_sprite_ext")[0].Arg(7), SHADOW_COLOUR);
    ClearCalls();
    const rig::ScriptCall none =
        CallGlobal("DrawSpriteStacked", qn::noone, 999.0, 10.0, 10.0, 1.0, 1.0, 0.0, qn::c_white, 1.0);
    EXPECT_EQ(none.error, "");
    EXPECT_TRUE(CallsOf("draw_sprite_ext").empty());
}

TEST_F(Stacking, UndefinedOptionalArgumentsDrawAsLeftOut) {
    const qn::Value u;
    // A rotation of 93 makes the default step visible: steps of 5 draw it at 95, steps of 1 would
    // leave it at 93.
    CallGlobal("DrawSpriteStacked", qn::noone, SPR_STACK, 5.0, 60.0, 1.0, 1.0, 93.0, qn::c_white, 1.0);
    const std::vector<rig::LoggedCall> leftOut = CallsOf("draw_sprite_ext");
    ClearCalls();
    CallGlobal("DrawSpriteStacked", qn::noone, SPR_STACK, 5.0, 60.0, 1.0, 1.0, 93.0, qn::c_white, 1.0, u, u, u);
    const std::vector<rig::LoggedCall> undefinedGiven = CallsOf("draw_sprite_ext");
    ASSERT_EQ(leftOut.size(), undefinedGiven.size());
    for (size_t i = 0; i < leftOut.size(); ++i)
        for (size_t a = 0; a < 9; ++a) EXPECT_EQ(leftOut[i].Arg(a), undefinedGiven[i].Arg(a)) << i << "," << a;
    EXPECT_EQ(leftOut[0].Arg(2), 5) << "shadow offset 0";
    EXPECT_EQ(leftOut[0].Arg(6), 95) << "angle step 5";
}

TEST_F(Stacking, DrawSelfStackedDrawsTheInstancesOwnSpriteAndLook) {
    Set(CAR_ID, "image_xscale", 2.0);
    Set(CAR_ID, "image_yscale", 0.5);
    Set(CAR_ID, "image_angle", 31.0);
    Set(CAR_ID, "image_blend", 0x00FF00);
    Set(CAR_ID, "image_alpha", 0.25);
    const double carX = rig::Real(Get(CAR_ID, "x")), carY = rig::Real(Get(CAR_ID, "y"));
    const qn::Value u;
    // The first CAR_ID is the calling instance, the second the script's own first argument. The
    // undefined step falls back to 5, so 31 degrees becomes 30.
    ASSERT_EQ(CallGlobal("DrawSelfStacked", CAR_ID, CAR_ID, 2.0, 2.0, u).error, "");
    const std::vector<rig::LoggedCall> draws = CallsOf("draw_sprite_ext");
    ASSERT_EQ(draws.size(), 8u);
    EXPECT_EQ(draws[0].Arg(2), carX + 2);
    EXPECT_EQ(draws[0].Arg(3), carY + 2);
    const rig::LoggedCall& slice = draws[1];
    EXPECT_EQ(slice.Arg(0), SPR_STACK);
    EXPECT_EQ(slice.Arg(2), carX);
    EXPECT_EQ(slice.Arg(3), carY);
    EXPECT_EQ(slice.Arg(4), 2);
    EXPECT_EQ(slice.Arg(5), 0.5);
    EXPECT_EQ(slice.Arg(6), 30) << "31 degrees in steps of 5";
    EXPECT_EQ(slice.Arg(7), 0x00FF00);
    EXPECT_EQ(slice.Arg(8), 0.25);
}

TEST_F(Stacking, AStackWithoutACameraIsAnErrorBeforeAnythingIsDrawn) {
    // The slices need the camera's angles. The failure has to come before the shadow draw, or part
    // of a stack would be left on screen.
    SetGlobal("Cam", qn::noone);
    const rig::ScriptCall call =
        CallGlobal("DrawSpriteStacked", qn::noone, SPR_STACK, 0.0, 0.0, 1.0, 1.0, 0.0, qn::c_white, 1.0);
    EXPECT_NE(call.error, "");
    EXPECT_TRUE(CallsOf("draw_sprite_ext").empty());
}

// ---- the camera ----

class Camera : public rig::GameRig {
protected:
    void SetUp() override {
        rig::GameRig::SetUp();
        rig::RigOptions options;
        options.logged = {"camera_set_view_pos", "camera_set_view_size"};
        ASSERT_TRUE(Start(Game(), options)) << output;
        SetGlobal("Cam", CAMERA_ID);
        SetGlobal("Run", qn::noone);
    }
    // The camera reaches its target through three links: the global Run, the run's player, the
    // player's car. Breaking one, as tests here do with noone, leaves the camera without a target.
    void GiveThePlayerItsCar() {
        SetGlobal("Run", RUN_ID);
        Set(RUN_ID, "player", PLAYER_ID);
        Set(PLAYER_ID, "car", CAR_ID);
    }
    static double X() { return rig::Real(Get(CAMERA_ID, "x")); }
    static double Y() { return rig::Real(Get(CAMERA_ID, "y")); }
    // With no call logged this returns an empty record, so callers check that args has 3 entries
    // before reading them.
    rig::LoggedCall LastViewPos() const {
        const std::vector<rig::LoggedCall> calls = CallsOf("camera_set_view_pos");
        return calls.empty() ? rig::LoggedCall{} : calls.back();
    }
};

TEST_F(Camera, StartsFlatAndLevelAtTheOrigin) {
    EXPECT_EQ(rig::Real(Get(CAMERA_ID, "horAngle")), 0);
    EXPECT_EQ(rig::Real(Get(CAMERA_ID, "verAngle")), 1.3);
    EXPECT_EQ(X(), 0);
    EXPECT_EQ(Y(), 0);
}

TEST_F(Camera, EasesAQuarterOfTheWayTowardsAStillCar) {
    GiveThePlayerItsCar();
    Step();
    // The car stands at (500, 300). From 0 a quarter of the way is 125 and 75; the next step adds
    // a quarter of what is left: 125 + 375 / 4 = 218.75 and 75 + 225 / 4 = 131.25.
    EXPECT_EQ(X(), 125);
    EXPECT_EQ(Y(), 75);
    Step();
    EXPECT_EQ(X(), 218.75);
    EXPECT_EQ(Y(), 131.25);
    // View 0 is centred on the focus point, at the size the step gave it.
    const rig::LoggedCall pos = LastViewPos();
    ASSERT_EQ(pos.args.size(), 3u);
    // Half of 960 by 540 is taken off, giving -261.25 and -138.75: the view may reach past the
    // room's top-left corner and is not held back.
    EXPECT_EQ(pos.Arg(1), 218.75 - 480);
    EXPECT_EQ(pos.Arg(2), 131.25 - 270);
    const std::vector<rig::LoggedCall> sizes = CallsOf("camera_set_view_size");
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.back().Arg(1), 960);
    EXPECT_EQ(sizes.back().Arg(2), 540);
}

TEST_F(Camera, TheViewsTopLeftIsHalfAViewFromTheFocus) {
    Set(CAMERA_ID, "x", 1000.0);
    Set(CAMERA_ID, "y", 800.0);
    Step();
    EXPECT_EQ(X(), 1000) << "no run: the focus stands still";
    const rig::LoggedCall pos = LastViewPos();
    ASSERT_EQ(pos.args.size(), 3u);
    EXPECT_EQ(pos.Arg(1), 520);
    EXPECT_EQ(pos.Arg(2), 530);
}

TEST_F(Camera, HoldsItsFocusWhileThePlayerHasNoCar) {
    GiveThePlayerItsCar();
    Set(PLAYER_ID, "car", qn::noone);
    Set(CAMERA_ID, "x", 40.0);
    Step(3);
    EXPECT_EQ(X(), 40);
    EXPECT_EQ(Y(), 0);
}

// Moving along its facing the car pulls the target ten steps of its forward speed ahead (behind
// when it reverses); moving sideways adds nothing.
TEST_F(Camera, LooksAheadAlongTheCarsFacingByItsForwardSpeed) {
    struct Case {
        double angle, speedX, speedY, aheadX;  // aheadX: the forward speed's share along x, per step
    } cases[] = {{0, 4, 0, 4}, {0, -2, 0, -2}, {90, 3, 0, 0}};
    for (const Case& c : cases) {
        GiveThePlayerItsCar();
        // phy_rotation counts clockwise and the facing angle counter-clockwise, hence the minus
        // sign.
        Set(CAR_ID, "phy_rotation", -c.angle);
        Set(CAR_ID, "phy_speed_x", c.speedX);
        Set(CAR_ID, "phy_speed_y", c.speedY);
        // The focus goes back to the origin for each case, so that one step covers a quarter of
        // the target's own position. The car is not put back, which is why its x is read after the
        // step.
        Set(CAMERA_ID, "x", 0.0);
        Set(CAMERA_ID, "y", 0.0);
        Step();
        // The end step saw the car where this frame's physics left it, at its speed then.
        const double carX = rig::Real(Get(CAR_ID, "x"));
        const double speed = rig::Real(Get(CAR_ID, "phy_speed_x"));
        // aheadX only tells whether the speed counts; its size is read from the car, as physics
        // may have changed it. At angle 90 the car faces up, so a speed along x is sideways and
        // adds 0.
        const double forward = c.aheadX == 0 ? 0 : speed;
        EXPECT_NEAR(X(), (carX + 10 * forward) * 0.25, 1e-3) << "angle " << c.angle << " speed " << c.speedX;
    }
}

TEST_F(Camera, InTheStackingRoomTheFocusMovesButTheViewStays) {
    GiveThePlayerItsCar();
    ASSERT_EQ(CallBuiltin("room_goto", qn::noone, 2.0).error, "");
    Step();  // the room change; the camera is persistent and comes along
    ASSERT_EQ(FirstOf(OBJ_CAMERA), CAMERA_ID);
    // Without a run the focus has no target and stays at the 1000 set below. The log is cleared so
    // that view calls from the room change do not count.
    SetGlobal("Run", qn::noone);
    Set(CAMERA_ID, "x", 1000.0);
    ClearCalls();
    Step();
    EXPECT_EQ(X(), 1000);
    EXPECT_TRUE(CallsOf("camera_set_view_pos").empty());
}

}  // namespace delivery_stacking_test
