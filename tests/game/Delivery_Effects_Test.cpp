// The game's effects in the rig over the car fixture game: trails (where points are sampled, the
// ribbon they draw, when they leave and when the trail ends), dust clouds (their curve reads, drift
// and end) and explosions (the fading flash, its smoke and its blend mode).
#include <cmath>

#include "content/Game_Assets.h"
#include "tests/game/Delivery_Car_Fixture.h"

// Named: the game's own sources share this target's unity batches.
namespace delivery_effects_test {

using namespace delivery_car_fixture;

// These declarations supply the var_ names, such as var_xtextStart, that the tests hand to
// qn::Member to read a field of a trail point.
QN_VARIABLE(x);
QN_VARIABLE(y);
QN_VARIABLE(xtextStart);
QN_VARIABLE(xtextEnd);

constexpr int32_t OBJ_MARKER = 30;  // a filler object: something for a trail to follow
// Passed as both the start and the end colour of a trail, so blending by age leaves it unchanged
// and vertex colours can be compared exactly.
constexpr double GREY = 7375000;
constexpr double DUST_LIGHT = 12110032, DUST_DARK = 8421520;

class Effects : public CarRig {
protected:
    // "draw_" is a prefix: it covers the primitive, vertex, sprite and draw_self calls that the
    // tests later fetch by full name.
    std::vector<std::string> Logged() const override { return {"draw_", "gpu_set_blendmode"}; }

    // Fixes what the tests don't vary: both colours are GREY and the start alpha is 1, so only the
    // end alpha is a parameter. A script error is reported with EXPECT because an ASSERT can't be
    // used in a function that returns a value.
    double MakeTrail(double attached, double lifetime, double widthStart, double widthEnd, double alphaEnd) {
        const rig::ScriptCall made =
            CallGlobal("TrailCreate", qn::noone, asset::sprTrail, attached, qn::Value::String("Ground"), lifetime,
                       widthStart, widthEnd, GREY, GREY, 1.0, alphaEnd);
        EXPECT_EQ(made.error, "");
        return rig::Real(made.value);
    }
    int32_t PointCount(double trail) {
        return int32_t(rig::Real(CallBuiltin("ds_list_size", qn::noone, Get(trail, "points")).value));
    }
    // Index 0 is the oldest point; new ones are added at the end, so the newest is at PointCount -
    // 1.
    qn::Value Point(double trail, int32_t i) {
        return CallBuiltin("ds_list_find_value", qn::noone, Get(trail, "points"), double(i)).value;
    }
    // Uses the game's own merge_color, so an expected colour is rounded just as the drawn one is.
    double Merge(double a, double b, double amount) {
        return rig::Real(CallBuiltin("merge_color", qn::noone, a, b, amount).value);
    }
};

// ---- trails ----

TEST_F(Effects, ATrailStartsAtItsInstancesOriginWithTheLookItWasGiven) {
    const double marker = Make(OBJ_MARKER, 100, 200);
    const double trail = MakeTrail(marker, 120, 4, 2, 0);
    ASSERT_TRUE(Exists(trail));
    EXPECT_EQ(rig::Real(Get(trail, "x")), 100);
    EXPECT_EQ(rig::Real(Get(trail, "y")), 200);
    EXPECT_EQ(rig::Real(Get(trail, "attachedInstance")), marker);
    EXPECT_EQ(rig::Real(Get(trail, "sprite_index")), asset::sprTrail);
    EXPECT_EQ(rig::Real(Get(trail, "spriteSegments")), 1) << "TrailCreate's, not the Create default 4";
    EXPECT_EQ(rig::Real(Get(trail, "lifetime")), 120);
    EXPECT_EQ(rig::Real(Get(trail, "widthEnd")), 2);
    EXPECT_EQ(rig::Real(Get(trail, "alphaEnd")), 0);
    EXPECT_EQ(rig::Real(Get(trail, "minimumPointDistance")), 10) << "the Create default";
    EXPECT_EQ(rig::Real(Get(trail, "widthCurve")), 2);
    // Creation samples nothing; the first point comes with the first step.
    EXPECT_EQ(PointCount(trail), 0);
}

TEST_F(Effects, PointsAreSampledOnlyOnceTheHeadIsMinimumPointDistanceFromTheNewest) {
    const double marker = Make(OBJ_MARKER, 100, 100);
    // The huge lifetime keeps points from expiring, so the count changes only by sampling.
    const double trail = MakeTrail(marker, 1e9, 4, 4, 1);
    Set(trail, "minimumPointDistance", 20.0);
    // Set after creation, so the trail still starts at 100 while its attachment point is now at
    // 105. That gap lets the checks below tell the first point from the head.
    Set(trail, "attachedInstanceOffsetX", 5.0);
    Step();
    ASSERT_EQ(PointCount(trail), 1) << "the first point, 5 pixels short of the head";
    EXPECT_EQ(rig::Real(qn::Member(Point(trail, 0), var_x)), 100) << "the origin as created, without the offset";
    EXPECT_EQ(rig::Real(Get(trail, "x")), 105) << "the head jumps to the attachment point";
    struct Case {
        double markerX;
        int32_t points;
    } cases[] = {
        {114.99, 1},  // the head 19.99 from the first point
        {115, 2},     // exactly 20: a point at the head
        {134.99, 2},  // 19.99 from that one
        {215, 3},     // 100 in one step: still a single point
    };
    // The cases share one trail and must run in this order, as each distance is measured from the
    // point the earlier ones left. With the offset of 5, a marker at 115 puts the head at 120, 20
    // from the point at 100; 134.99 then gives 139.99, just short of 20 from 120.
    for (const Case& c : cases) {
        Set(marker, "x", c.markerX);
        Step();
        EXPECT_EQ(PointCount(trail), c.points) << "marker at " << c.markerX;
    }
    const qn::Value newest = Point(trail, 2);
    EXPECT_EQ(rig::Real(qn::Member(newest, var_x)), 220) << "at the head, no scatter asked for";
    EXPECT_EQ(rig::Real(qn::Member(newest, var_xtextStart)), 0) << "one segment: the whole texture";
    EXPECT_EQ(rig::Real(qn::Member(newest, var_xtextEnd)), 1);
}

TEST_F(Effects, WithFourSegmentsAPointTakesOneQuarterOfTheTexture) {
    const double marker = Make(OBJ_MARKER, 100, 100);
    const double trail = MakeTrail(marker, 1e9, 4, 4, 1);
    Set(trail, "spriteSegments", 4.0);
    Step();
    for (int32_t i = 1; i <= 8; ++i) {
        // Moves by exactly the default minimum distance of 10, so every step adds one point: the
        // first and eight more make nine.
        Set(marker, "x", 100.0 + 10 * i);
        Step();
    }
    ASSERT_EQ(PointCount(trail), 9);
    EXPECT_EQ(rig::Real(qn::Member(Point(trail, 0), var_xtextEnd)), 1) << "the first point spans it all";
    for (int32_t i = 1; i < 9; ++i) {
        const double start = rig::Real(qn::Member(Point(trail, i), var_xtextStart));
        // Quarters are exact in binary, so fmod can be compared with 0. Which quarter a point gets
        // is left open; only its alignment and its width of 0.25 are checked.
        EXPECT_EQ(std::fmod(start, 0.25), 0) << i;
        EXPECT_EQ(rig::Real(qn::Member(Point(trail, i), var_xtextEnd)), start + 0.25) << i;
    }
}

// Two points and the head: one triangle list, six vertices a segment; each point's width and
// alpha blend by the same age along the trail's curve, the newest point and the head take the
// start values.
TEST_F(Effects, TheRibbonRunsFromTheOldestPointToTheHead) {
    const double marker = Make(OBJ_MARKER, 100, 100);
    const double trail = MakeTrail(marker, 60, 10, 2, 0);
    Set(trail, "minimumPointDistance", 20.0);
    Step();
    // A jump of 30 passes the minimum of 20, so this step adds a point at the head itself. The log
    // is cleared first so that it holds the drawing of this one frame.
    Set(marker, "x", 130.0);
    ClearCalls();
    Step();
    ASSERT_EQ(PointCount(trail), 2);
    const std::vector<rig::LoggedCall> begins = CallsOf("draw_primitive_begin_texture");
    ASSERT_EQ(begins.size(), 1u);
    EXPECT_EQ(begins[0].Arg(0), 4) << "a triangle list";
    EXPECT_EQ(CallsOf("draw_primitive_end").size(), 1u);
    const std::vector<rig::LoggedCall> v = CallsOf("draw_vertex_texture_color");
    ASSERT_EQ(v.size(), 12u) << "the segment between the points, then the head's";
    // The older point: across its direction (0), left up the screen, by a width and an alpha of
    // the same blend amount.
    const double width = v[1].Arg(1) - v[0].Arg(1), alpha = v[0].Arg(5);
    EXPECT_EQ(v[0].Arg(0), 100);
    // Vertices 0 and 1 are the two edges of the ribbon at the older point; a sum of 200 means they
    // lie evenly about y = 100.
    EXPECT_NEAR(v[0].Arg(1) + v[1].Arg(1), 200, 1e-9);
    EXPECT_GT(width, 2);
    EXPECT_LT(width, 10);
    // With a blend amount b the width is 10 - 8b and the alpha 1 - b, so both sides equal b. At b
    // = 0.25 the width would be 8 and the alpha 0.75.
    EXPECT_NEAR((10 - width) / 8, 1 - alpha, 1e-5) << "width and alpha blend in step";
    // Two triangles make the quad, sharing the corners (0, 1) and (1, 0). Vertices 0, 1 and 3 lie
    // at the older point, where the first coordinate is 0, and 2, 4 and 5 at the newer one.
    const double expectedUV[6][2] = {{0, 0}, {0, 1}, {1, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i].Arg(2), expectedUV[i][0]) << "vertex " << i;
        EXPECT_EQ(v[i].Arg(3), expectedUV[i][1]) << "vertex " << i;
        EXPECT_EQ(v[i].Arg(4), GREY) << "start and end colours alike: no blend";
    }
    // The newer point, made this frame, and the head on it: full width, full alpha.
    for (int i : {2, 4, 5, 6, 7, 8, 9, 10, 11}) {
        EXPECT_EQ(v[i].Arg(0), 130) << "vertex " << i;
        // Half of the start width 10 on either side: y is 95 or 105. The head's segment has no
        // length here, yet its six vertices are still drawn.
        EXPECT_NEAR(std::fabs(v[i].Arg(1) - 100), 5, 1e-9) << "vertex " << i;
        EXPECT_EQ(v[i].Arg(5), 1) << "vertex " << i;
    }
}

TEST_F(Effects, AnOrphanedTrailFadesOutThenEnds) {
    const double marker = Make(OBJ_MARKER, 100, 100);
    const double trail = MakeTrail(marker, 3, 4, 4, 0);  // three sixtieths of a second
    Step();
    ASSERT_EQ(PointCount(trail), 1);
    ASSERT_EQ(CallBuiltin("instance_destroy", qn::noone, marker).error, "");
    int32_t frames = 0;
    // The cap of 20 makes a trail that never ends fail the test instead of hanging it.
    while (Exists(trail) && frames < 20) {
        Step();
        ++frames;
    }
    EXPECT_FALSE(Exists(trail)) << "its last point expired, then it ended";
    EXPECT_GE(frames, 3) << "drawn on while its point was young";
}

// ---- dust clouds ----

// A cloud of lifetime 4 reads its curve (curve 3 here: scale 0.4 to 1, alpha 0.7 to 0, turn 1 to
// 0, colour 0 to 1) at 0.25, 0.5, 0.75 and 1, and is destroyed in its fifth end step; meanwhile it
// slows by its friction and rises.
TEST_F(Effects, ADustCloudFollowsItsCurveThenEnds) {
    const double cloud = Make(asset::objDustCloud, 500, 300);
    EXPECT_EQ(rig::Real(Get(cloud, "animationCurve")), 3);
    EXPECT_EQ(rig::Real(Get(cloud, "colorStart")), DUST_LIGHT);
    EXPECT_EQ(rig::Real(Get(cloud, "frict")), 0.95);
    // Set before the first step, so that step k reads the curve at k / 4.
    Set(cloud, "lifetime", 4.0);
    Set(cloud, "xSpeed", 10.0);
    // These multipliers belong to the single cloud, so they are read back and built into the
    // expected values; for the mirror and the turn only the allowed values are checked.
    const double scale = rig::Real(Get(cloud, "scaleMultiplier")), alphaScale = rig::Real(Get(cloud, "alphaMultiplier"));
    const double mirror = rig::Real(Get(cloud, "xscaleMultiplier")), turn = rig::Real(Get(cloud, "rotationSpeedMultiplier"));
    EXPECT_TRUE(mirror == 1 || mirror == -1);
    EXPECT_GE(std::fabs(turn), 1);
    EXPECT_LE(std::fabs(turn), 2);
    double angle = rig::Real(Get(cloud, "image_angle")), speed = 10, x = 500;
    for (int k = 1; k <= 4; ++k) {
        Step();
        const double t = k / 4.0;
        // At step 2, t is 0.5: the scale is 0.7 of the multiplier and the alpha 0.35 of its own.
        EXPECT_NEAR(rig::Real(Get(cloud, "image_yscale")), scale * (0.4 + 0.6 * t), 1e-6) << "step " << k;
        EXPECT_NEAR(rig::Real(Get(cloud, "image_xscale")), mirror * scale * (0.4 + 0.6 * t), 1e-6);
        EXPECT_NEAR(rig::Real(Get(cloud, "image_alpha")), alphaScale * 0.7 * (1 - t), 1e-6);
        // The turn adds up over the steps: 0.75, 0.5, 0.25 and 0 of the multiplier, 1.5 times it
        // in all.
        angle += turn * (1 - t);
        EXPECT_NEAR(rig::Real(Get(cloud, "image_angle")), angle, 1e-4) << "kept in single precision";
        EXPECT_EQ(rig::Real(Get(cloud, "image_blend")), Merge(DUST_LIGHT, DUST_DARK, t));
        // Friction acts before the move: the first step goes 9.5 pixels, not 10, to x = 509.5, and
        // the second 9.025, to 518.525.
        speed *= 0.95;
        x += speed;
        EXPECT_NEAR(rig::Real(Get(cloud, "xSpeed")), speed, 1e-5);
        EXPECT_NEAR(rig::Real(Get(cloud, "x")), x, 1e-4);
        EXPECT_NEAR(rig::Real(Get(cloud, "yOffset")), -0.33 * k, 1e-9) << "the rise does not slow";
    }
    // Pins the blend to a number, since the loop takes its expected colours from merge_color
    // itself. By channel, 208 and 144 give 176, 200 and 128 give 164, 184 and 128 give 156; 176 +
    // 164 * 256 + 156 * 65536 is 10265776.
    EXPECT_EQ(Merge(DUST_LIGHT, DUST_DARK, 0.5), 10265776);
    Step();
    EXPECT_FALSE(Exists(cloud)) << "destroyed in its fifth end step";
}

TEST_F(Effects, ADustCloudOfNoLifetimeEndsInItsFirstEndStepUnshaped) {
    const double cloud = Make(asset::objDustCloud, 500, 300);
    Set(cloud, "lifetime", 0.0);
    ClearCalls();
    Step();
    EXPECT_FALSE(Exists(cloud));
    // The end step comes before drawing, so a cloud destroyed there doesn't show for even one
    // frame.
    EXPECT_TRUE(CallsOf("draw_sprite_ext").empty());
}

TEST_F(Effects, ADustCloudDrawsAtWholePixelsAboveItsPosition) {
    const double cloud = Make(asset::objDustCloud, 500.4, 300.2);
    Set(cloud, "floatSpeed", 2.6);
    ClearCalls();
    Step();
    const std::vector<rig::LoggedCall> draws = CallsOf("draw_sprite_ext");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Arg(2), 500);
    // The sum 297.6 is rounded as a whole. Cutting off the fraction, or rounding the position and
    // the rise separately (300 - 3), would give 297.
    EXPECT_EQ(draws[0].Arg(3), 298) << "round(300.2 - 2.6)";
    EXPECT_EQ(draws[0].Arg(7), rig::Real(Get(cloud, "image_blend")));
}

// ---- explosions ----

TEST_F(Effects, AnExplosionHalvesItsAlphaForThreeStepsAndLeavesTenCloudsBehind) {
    const double blast = Make(asset::objExplosion, 400, 300, -300);
    const double alpha = rig::Real(Get(blast, "image_alpha"));
    EXPECT_GE(alpha, 0.5);
    EXPECT_LE(alpha, 0.6);
    EXPECT_EQ(rig::Real(Get(blast, "image_xscale")), 2);
    EXPECT_EQ(rig::Real(Get(blast, "image_blend")), 7923952);
    // Counted before any step: the clouds are made with the explosion itself, so they are still at
    // its position and depth with their starting speeds.
    ASSERT_EQ(Count(asset::objDustCloud), 10);
    for (int32_t i = 0; i < 10; ++i) {
        const qn::Value cloud = CallBuiltin("instance_find", qn::noone, double(asset::objDustCloud), double(i)).value;
        EXPECT_EQ(rig::Real(Get(cloud, "x")), 400);
        EXPECT_EQ(rig::Real(Get(cloud, "y")), 300);
        EXPECT_EQ(rig::Real(Get(cloud, "depth")), -300);
        EXPECT_EQ(rig::Real(Get(cloud, "animationCurve")), 1);
        EXPECT_EQ(rig::Real(Get(cloud, "colorStart")), 3160256);
        EXPECT_EQ(rig::Real(Get(cloud, "colorEnd")), 2434086);
        EXPECT_EQ(rig::Real(Get(cloud, "frict")), 0.8);
        const double life = rig::Real(Get(cloud, "lifetime"));
        EXPECT_TRUE(life >= 60 && life <= 120 && life == std::floor(life)) << life;
        const double speed = std::hypot(rig::Real(Get(cloud, "xSpeed")), rig::Real(Get(cloud, "ySpeed")));
        // The speed is rebuilt from its two components, so the bounds allow for rounding.
        EXPECT_GE(speed, 5 - 1e-9);
        EXPECT_LE(speed, 15 + 1e-9);
    }
    for (int k = 1; k <= 2; ++k) {
        ClearCalls();
        Step();
        // A start of 0.6 goes to 0.3, then 0.15. Even the lowest start, 0.5, leaves 0.125 after
        // two steps, and the flash must still exist then.
        EXPECT_NEAR(rig::Real(Get(blast, "image_alpha")), alpha / (1 << k), 1e-12) << "step " << k;
        const std::vector<rig::LoggedCall>& calls = Calls();
        std::vector<std::string> draw;
        // Keeps only the flash's own calls, in order, as the clouds draw in the same frame. The
        // first argument is joined to the name to tell the blend modes apart; draw_self takes none
        // and reads as 0.
        for (const rig::LoggedCall& c : calls)
            if (c.name == "gpu_set_blendmode" || c.name == "draw_self") draw.push_back(c.name + std::to_string(int(c.Arg(0))));
        // The blend mode is global drawing state: without the reset to 0, whatever is drawn next
        // would be additive too.
        EXPECT_EQ(draw, (std::vector<std::string>{"gpu_set_blendmode1", "draw_self0", "gpu_set_blendmode0"}))
            << "additive, then normal again";
    }
    Step();
    EXPECT_FALSE(Exists(blast)) << "a/8 is at most 0.075: gone in its third step";
    // The clouds live at least 60 steps, so none can have ended after three.
    EXPECT_EQ(Count(asset::objDustCloud), 10) << "the smoke outlives the flash";
}

}  // namespace delivery_effects_test
