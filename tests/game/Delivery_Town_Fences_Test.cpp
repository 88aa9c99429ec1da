// Fences and fence areas in the rig over the town game: a fence's placement, scale, look and
// physics edge (the player's car stops against it), an area's outline in order, its gaps and
// which lines get fences, its overlap mask's placement, its rectangle test and its clean-up.
#include <algorithm>
#include <cmath>

#include "content/Game_Assets.h"
#include "tests/game/Delivery_Town_Fixture.h"

// Named: the game's own sources share this target's unity batches.
namespace delivery_town_fences_test {

using namespace delivery_town_fixture;

// Fences and areas are made through the game's own global functions, then read back from the
// instances and compared with coordinates worked out by hand or from the random stream. The
// fixture turns an area's lines and its fences' stored ends into the same Segment form, so one
// comparison serves both. Order matters throughout: lines and fences are matched by index, and a
// segment's start and end are not interchangeable. The gap test also shares the game's random
// stream, so its draws must follow the generator's exactly.
QN_VARIABLE(xx);
QN_VARIABLE(yy);
QN_VARIABLE(forward);

struct Point {
    double x, y;
};
struct Segment {
    Point a, b;
};

class Fences : public TownRig {
protected:
    // The base set-up has to run before the game is opened. Clearing the log last means a test
    // counts only the sprite draws made after this point, and a failed Open ends the set-up before
    // the test body runs.
    void SetUp() override {
        TownRig::SetUp();
        rig::RigOptions options;
        options.logged = {"draw_sprite_ext"};
        ASSERT_TRUE(Open(options)) << output;
        ClearCalls();
    }
    // x and y are the area's centre, not its corner: 500, 500 with 200 x 100 covers x 400 to 600
    // and y 450 to 550. A script error is a non-fatal failure here, since a function returning a
    // value cannot use ASSERT.
    double Area(double x, double y, double w, double h, double angle, bool gaps) {
        const rig::ScriptCall made =
            CallGlobal("GenerateFenceArea", qn::noone, x, y, w, h, angle, qn::Value::Bool(gaps));
        EXPECT_EQ(made.error, "");
        return rig::Real(made.value);
    }
    // Keeps the array's order and the direction of the points, because the tests compare line by
    // line from the first corner.
    std::vector<Segment> Lines(double area) {
        std::vector<Segment> out;
        const qn::Value lines = Get(area, "lines");
        for (int32_t i = 0; i < qn::ArrayLength(lines); ++i) {
            const qn::Value line = qn::Element(lines, i);
            const qn::Value a = qn::Element(line, 0), b = qn::Element(line, 1);
            out.push_back({{rig::Real(qn::Member(a, var_xx)), rig::Real(qn::Member(a, var_yy))},
                           {rig::Real(qn::Member(b, var_xx)), rig::Real(qn::Member(b, var_yy))}});
        }
        return out;
    }
    // The ids stay in the area's order, so fence k can be matched to the line it should stand on.
    std::vector<double> FencesOf(double area) {
        std::vector<double> out;
        const qn::Value fences = Get(area, "fences");
        for (int32_t i = 0; i < qn::ArrayLength(fences); ++i) out.push_back(rig::Real(qn::Element(fences, i)));
        return out;
    }
    // Reads the ends stored on the fence, which do not depend on how its sprite is scaled or
    // turned.
    Segment FenceEnds(double fence) {
        return {{Real(fence, "x1"), Real(fence, "y1")}, {Real(fence, "x2"), Real(fence, "y2")}};
    }
    // A random built-in's draw, as the area's code makes it.
    template <typename... A>
    double Draw(const char* builtin, A... a) {
        // Arguments become doubles, so integer literals reach the built-in as reals. A call
        // advances the game's random stream, so the order of calls is part of the result.
        return rig::Real(CallBuiltin(builtin, qn::noone, double(a)...).value);
    }
};

// Direction counts: the same ground listed from the other end fails. The tolerance of 1e-3 pixel
// absorbs rounding from turned corners.
void ExpectSegment(const Segment& got, const Segment& want, const std::string& what) {
    EXPECT_NEAR(got.a.x, want.a.x, 1e-3) << what;
    EXPECT_NEAR(got.a.y, want.a.y, 1e-3) << what;
    EXPECT_NEAR(got.b.x, want.b.x, 1e-3) << what;
    EXPECT_NEAR(got.b.y, want.b.y, 1e-3) << what;
}

// ---- fences ----

TEST_F(Fences, AFenceStandsAtItsStartAndTurnsAndStretchesOnlyWhenDrawn) {
    // Angles are counter-clockwise with y growing downwards, so a piece going down the screen has
    // 270. The scale is the length over 32: 100 pixels give 3.125 and 300 give 9.375.
    struct Case {
        double x1, y1, x2, y2, angle, scale;
    } cases[] = {
        {100, 200, 100, 300, 270, 100.0 / 32},  // straight down on screen
        {0, 0, 300, 0, 0, 300.0 / 32},
        {300, 0, 0, 0, 180, 300.0 / 32},  // the same ground from the other end
    };
    for (const Case& c : cases) {
        const rig::ScriptCall made = CallGlobal("CreateFence", qn::noone, c.x1, c.y1, c.x2, c.y2);
        ASSERT_EQ(made.error, "");
        const double fence = rig::Real(made.value);
        EXPECT_EQ(Real(fence, "object_index"), asset::objFence);
        EXPECT_EQ(Real(fence, "x"), c.x1);
        EXPECT_EQ(Real(fence, "y"), c.y1);
        EXPECT_NEAR(Real(fence, "angle"), c.angle, 1e-4) << c.x1 << "," << c.y1;
        EXPECT_NEAR(Real(fence, "scale"), c.scale, 1e-5);
        // The turn and stretch are held in the fence's own angle and scale, so the built-in ones
        // must stay neutral after creation.
        EXPECT_EQ(Real(fence, "image_angle"), 0);
        EXPECT_EQ(Real(fence, "image_xscale"), 1);
        ExpectSegment(FenceEnds(fence), {{c.x1, c.y1}, {c.x2, c.y2}}, "ends");
        EXPECT_EQ(Real(fence, "depth"), 0);
    }
}

TEST_F(Fences, AFenceDrawsItsStackAlongThePieceInWholeDegrees) {
    // The piece goes 300 right and 200 up: its length is about 360.56, its scale about 11.27 and
    // its angle atan(200 / 300) = 33.69 degrees.
    const double fence = rig::Real(CallGlobal("CreateFence", qn::noone, 100.0, 100.0, 400.0, -100.0).value);
    Set(fence, "image_blend", 0x40A0FF);
    Step();
    std::vector<rig::LoggedCall> draws;
    // The log holds sprite draws from the whole room, so they are narrowed to the fence's sprite.
    // In draw_sprite_ext, argument 2 is x, 4 and 5 are the scales, 6 is the rotation and 7 the
    // colour.
    for (const rig::LoggedCall& c : CallsOf("draw_sprite_ext"))
        if (c.Arg(0) == asset::sprFence) draws.push_back(c);
    ASSERT_EQ(draws.size(), 9u) << "the shadow and eight slices";
    const double length = std::hypot(300, 200);
    for (size_t i = 0; i < draws.size(); ++i) {
        EXPECT_EQ(draws[i].Arg(2), 100) << "no shadow offset";
        EXPECT_NEAR(draws[i].Arg(4), length / 32, 1e-4);
        EXPECT_EQ(draws[i].Arg(5), 1);
        EXPECT_EQ(draws[i].Arg(6), 34) << "33.69 degrees snapped to the whole degree";
        // The shadow is drawn first and need not take the fence's blend colour; the eight slices
        // after it must.
        if (i > 0) {
            EXPECT_EQ(draws[i].Arg(7), 0x40A0FF);
        }
    }
}

TEST_F(Fences, ThePlayersCarDrivenIntoAFenceStaysOnItsSide) {
    // The fence stands on x = 1000 from y 700 to 1300, and the car starts 120 pixels to its left,
    // level with its middle, so it cannot simply slip round an end.
    CallGlobal("CreateFence", qn::noone, 1000.0, 700.0, 1000.0, 1300.0);
    const rig::ScriptCall made = CallGlobal("CarCreate", qn::noone, 880.0, 1000.0, double(asset::objCarPlayer));
    ASSERT_EQ(made.error, "");
    const double car = rig::Real(made.value);
    qn::SetMember(Get(car, "ctrl"), var_forward, 1.0);
    // The furthest x reached, not the last one, so a bounce back from the fence does not spoil the
    // check.
    double nearest = 0;
    for (int i = 0; i < 240; ++i) {
        Step();
        const double x = Real(car, "x");
        ASSERT_LT(x, 1000) << "frame " << i;
        nearest = std::max(nearest, x);
    }
    // Without this a car that never left x = 880 would pass. Together the two bounds hold its
    // origin's closest approach between 975 and 1000.
    EXPECT_GT(nearest, 975) << "the car reached the fence and was held there";
    EXPECT_TRUE(Running());
}

// ---- fence areas ----

TEST_F(Fences, AnAreaWithoutGapsFencesItsFourSidesClockwiseFromTheTopLeft) {
    const double area = Area(500, 500, 200, 100, 0, false);
    EXPECT_EQ(Real(area, "object_index"), asset::objFenceArea);
    EXPECT_FALSE(qn::Truth(Get(area, "visible")));
    EXPECT_EQ(Real(area, "width"), 200);
    EXPECT_EQ(Real(area, "height"), 100);
    // Each side starts where the one before ended, and the fourth returns to the first corner.
    // With no gaps, fence i stands on line i.
    const Segment sides[4] = {{{400, 450}, {600, 450}}, {{600, 450}, {600, 550}}, {{600, 550}, {400, 550}},
                              {{400, 550}, {400, 450}}};
    const std::vector<Segment> lines = Lines(area);
    const std::vector<double> fences = FencesOf(area);
    ASSERT_EQ(lines.size(), 4u);
    ASSERT_EQ(fences.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        ExpectSegment(lines[size_t(i)], sides[i], "line " + std::to_string(i));
        ExpectSegment(FenceEnds(fences[size_t(i)]), sides[i], "fence " + std::to_string(i));
    }
    // The mask: 50 pixels out from the top-left corner along the diagonal, the area plus 100.
    EXPECT_NEAR(Real(area, "x"), 364.64, 1e-2);
    // 50 pixels along the diagonal is 35.355 on each axis: 400 - 35.355 = 364.645 and 450 - 35.355
    // = 414.645.
    EXPECT_NEAR(Real(area, "y"), 414.64, 1e-2);
    EXPECT_EQ(Real(area, "image_xscale"), 300);
    EXPECT_EQ(Real(area, "image_yscale"), 200);
    EXPECT_EQ(Real(area, "image_angle"), 0);
}

TEST_F(Fences, APositiveAngleTurnsTheAreaCounterClockwiseAboutItsCentre) {
    const double area = Area(500, 500, 200, 100, 90, false);
    const std::vector<Segment> lines = Lines(area);
    ASSERT_EQ(lines.size(), 4u);
    ExpectSegment(lines[0], {{450, 600}, {450, 400}}, "the top side, turned to the left");
    ExpectSegment(lines[2], {{550, 400}, {550, 600}}, "the bottom side");
    EXPECT_EQ(Real(area, "image_angle"), 90);
    // Still 50 pixels from the first corner, away from the area.
    EXPECT_NEAR(std::hypot(Real(area, "x") - 450, Real(area, "y") - 600), 50, 1e-3);
    // The diagonal step turns with the area: up and left becomes down and left, hence minus on x
    // and plus on y.
    EXPECT_NEAR(Real(area, "x"), 450 - 35.355, 1e-2);
    EXPECT_NEAR(Real(area, "y"), 600 + 35.355, 1e-2);
}

// The gaps as the generator's draws make them, replayed from the same seed: first side, then each
// cut side's gap width and start, then the phase.
TEST_F(Fences, GapsCutTwoOppositeSidesAndEveryOtherLineIsFenced) {
    struct Size {
        double w, h;
    } sizes[] = {{200, 300}, {400, 160}, {150, 150}};  // the last: often too short for the insets
    // Tallies over the 72 areas, checked at the end so that the test cannot pass on seeds that
    // miss a side or a phase.
    int firstSides[4] = {}, phases[2] = {};
    for (const Size& size : sizes) {
        for (double seed = 1; seed <= 24; ++seed) {
            const std::string what = std::to_string(size.w) + "x" + std::to_string(size.h) + " seed " +
                                     std::to_string(int(seed));
            CallBuiltin("random_set_seed", qn::noone, seed);
            const double area = Area(1000, 1000, size.w, size.h, 0, true);
            // The area has used up draws, so the stream is put back to where it stood before the
            // area was made.
            CallBuiltin("random_set_seed", qn::noone, seed);
            const int first = int(Draw("irandom", 3));
            // Sides are numbered clockwise from the top, so two on is the opposite one: 3 gives 1.
            const int second = (first + 2) % 4;
            const double left = 1000 - size.w / 2, top = 1000 - size.h / 2, right = 1000 + size.w / 2,
                         bottom = 1000 + size.h / 2;
            std::vector<Segment> want = {{{left, top}, {right, top}},
                                         {{right, top}, {right, bottom}},
                                         {{right, bottom}, {left, bottom}},
                                         {{left, bottom}, {left, top}}};
            std::vector<std::vector<Segment>> pieces(4);
            // Draws follow the order first, second, even when first is 3 and second is 1. Sorting
            // the sides here would swap their gaps.
            for (int side : {first, second}) {
                const Segment s = want[size_t(side)];
                const double length = std::hypot(s.b.x - s.a.x, s.b.y - s.a.y);
                const double dx = (s.b.x - s.a.x) / length, dy = (s.b.y - s.a.y) / length;
                const double gap = Draw("irandom_range", 80, 120);
                // The start leaves 20 pixels at both ends: a 200 side with a gap of 100 allows 20
                // to 80.
                const double start = Draw("irandom_range", 20.0, std::trunc(length - 20 - gap));
                EXPECT_GE(gap, 80);
                EXPECT_LE(gap, 120);
                // 160 = 20 + 120 + 20 is the shortest side on which even the widest gap fits. On a
                // 150 side a gap of 120 would give bounds of 20 and 10, so the insets are not
                // checked there.
                if (length >= 160) {
                    EXPECT_GE(start, 20) << what;
                    EXPECT_LE(start + gap, length - 20) << what;
                }
                const Point cut = {s.a.x + dx * start, s.a.y + dy * start};
                const Point resume = {s.a.x + dx * (start + gap), s.a.y + dy * (start + gap)};
                pieces[size_t(side)] = {{s.a, cut}, {resume, s.b}};
            }
            const int phase = int(Draw("choose", 0, 1));
            ++firstSides[first];
            ++phases[phase];
            std::vector<Segment> expected;
            // Pieces go back in side order, not draw order. With sides 0 and 2 cut, the list is
            // 0a, 0b, 1, 2a, 2b, 3, so phase 0 fences 0a, 1 and 2b.
            for (int side = 0; side < 4; ++side) {
                if (pieces[size_t(side)].empty()) expected.push_back(want[size_t(side)]);
                else expected.insert(expected.end(), pieces[size_t(side)].begin(), pieces[size_t(side)].end());
            }
            const std::vector<Segment> lines = Lines(area);
            ASSERT_EQ(lines.size(), 6u) << what;
            for (size_t i = 0; i < 6; ++i) ExpectSegment(lines[i], expected[i], what + " line " + std::to_string(i));
            const std::vector<double> fences = FencesOf(area);
            ASSERT_EQ(fences.size(), 3u) << what;
            for (size_t k = 0; k < 3; ++k)
                ExpectSegment(FenceEnds(fences[k]), expected[2 * k + size_t(phase)], what + " fence " + std::to_string(k));
            CallBuiltin("instance_destroy", qn::noone, area);
        }
    }
    for (int side = 0; side < 4; ++side) EXPECT_GT(firstSides[side], 0) << "side " << side << " never cut first";
    EXPECT_GT(phases[0], 0);
    EXPECT_GT(phases[1], 0);
}

TEST_F(Fences, AnAreaIsInARectangleWhenEveryFenceEndIsBoundsIncluded) {
    // An area with no fences has no end outside any rectangle, so the answer is true even for a
    // tiny one.
    const double unset = Make(asset::objFenceArea, 0, 0);
    EXPECT_TRUE(qn::Truth(Method(unset, "IsFullyInRectangle", 0.0, 0.0, 1.0, 1.0).value)) << "no fences yet";
    const double area = Area(900, 500, 200, 100, 0, false);  // its right side on x = 1000
    // The area covers x 800 to 1000 and y 450 to 550, so the fourth case fits exactly, while
    // moving a bound by 0.1 or 1 shuts a fence end out.
    struct Case {
        double left, top, right, bottom;
        bool inside;
    } cases[] = {
        {0, 0, 1000, 1000, true},
        {1000, 0, 0, 1000, false},  // not normalised
        {0, 0, 999.9, 1000, false},
        {800, 450, 1000, 550, true},
        {800, 451, 1000, 550, false},
    };
    for (const Case& c : cases) {
        const rig::ScriptCall r = Method(area, "IsFullyInRectangle", c.left, c.top, c.right, c.bottom);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(qn::Truth(r.value), c.inside) << c.left << "," << c.top << "," << c.right << "," << c.bottom;
    }
}

TEST_F(Fences, DestroyingAnAreaDestroysItsFencesEvenWhenOneWentBefore) {
    const double area = Area(500, 500, 300, 300, 30, true);
    const std::vector<double> fences = FencesOf(area);
    ASSERT_EQ(fences.size(), 3u);
    // The middle fence goes first, so the clean-up has to cope with an id in the area's list whose
    // instance is already gone.
    CallBuiltin("instance_destroy", qn::noone, fences[1]);
    ASSERT_EQ(CallBuiltin("instance_destroy", qn::noone, area).error, "");
    for (double f : fences) EXPECT_FALSE(qn::Truth(CallBuiltin("instance_exists", qn::noone, f).value));
    EXPECT_TRUE(All(asset::objFence).empty());
    // One more frame with the area gone; TearDown then compares the count of reported errors.
    Step();
    EXPECT_TRUE(Running());
}

}  // namespace delivery_town_fences_test
