// What shows where to deliver, in the whole game during a run: the homes' labels (in view, pulled
// onto the view's margin with an arrow when far, delivered, too late) and the delivery areas'
// dashed outlines (their corners, their travelling phase, when they show and when they are culled).
#include "content/Game_Assets.h"
#include "tests/game/Delivery_Run_Fixture.h"

// Named: the game's own sources share this target's unity batches.
namespace delivery_run_homes_test {

using namespace delivery_run_fixture;

constexpr double DELIVERED_GREEN = 0x63EB7F, WAITING_BLUE = 0xEBC363, LATE_RED = 0x3038C0;
constexpr double LINE_COLOUR = 0x3088f8, SHADOW_COLOUR = 0x252426;
constexpr double MARGIN = 65;  // the view's border and half the label's box
constexpr double DAY_STEPS = 5400;

struct View {
    double left, top, width, height;
    double cx() const { return left + width / 2; }
    double cy() const { return top + height / 2; }
};

class Homes : public RunRig {
protected:
    // Deliveries under way, the camera at rest.
    bool OpenSettled() {
        if (!OpenDelivering()) return false;
        m_home = All(asset::objHome).front();
        return Settle();
    }
    // Frames until the camera rests over the resting car, so that a place picked from the view
    // is where the next frame draws it.
    bool Settle() {
        for (int i = 0; i < 900; ++i) {
            const View before = ViewNow();
            Step();
            const View after = ViewNow();
            if (before.left == after.left && before.top == after.top && before.width == after.width &&
                before.height == after.height)
                return true;
        }
        return false;
    }
    View ViewNow() {
        const double cam = rig::Real(CallBuiltin("view_get_camera", qn::noone, 0.0).value);
        const auto field = [&](const char* name) { return rig::Real(CallBuiltin(name, qn::noone, cam).value); };
        return {field("camera_get_view_x"), field("camera_get_view_y"), field("camera_get_view_width"),
                field("camera_get_view_height")};
    }
    // Where the line from the view's centre to the point leaves the margin rectangle, if it does.
    static std::optional<std::pair<double, double>> OnMargin(const View& v, double px, double py) {
        const double dx = px - v.cx(), dy = py - v.cy();
        double t = 2;
        if (dx > 0) t = std::min(t, (v.left + v.width - MARGIN - v.cx()) / dx);
        if (dx < 0) t = std::min(t, (v.left + MARGIN - v.cx()) / dx);
        if (dy > 0) t = std::min(t, (v.top + v.height - MARGIN - v.cy()) / dy);
        if (dy < 0) t = std::min(t, (v.top + MARGIN - v.cy()) / dy);
        if (t > 1) return std::nullopt;
        return std::pair{v.cx() + t * dx, v.cy() + t * dy};
    }
    // The home's marker point at (mx, my) from the view's centre, then a frame.
    View HomeAt(double dx, double dy) {
        const View before = ViewNow();
        Set(m_home, "x", before.cx() + dx);
        Set(m_home, "y", before.cy() + dy + 37);
        Step();
        return ViewNow();
    }
    std::vector<rig::LoggedCall> Arrows() const {
        std::vector<rig::LoggedCall> out;
        for (const rig::LoggedCall& c : CallsOf("draw_sprite_ext"))
            if (c.frame == Frame() && c.Arg(0) == asset::sprArrow) out.push_back(c);
        return out;
    }
    double m_home = qn::noone;
};

TEST_F(Homes, AWaitingHomeShowsItsDistanceAndIsPulledOntoTheMarginWithAnArrowWhenFar) {
    ASSERT_TRUE(OpenSettled()) << output;
    const struct {
        double dx, dy;
        const char* text;
        bool onEdge;
    } cases[] = {{0, 7, "Deliver!\n0m", false},     {100, 100, "Deliver!\n17m", false},
                 {800, 0, "Deliver!\n100m", true},   {2000, 0, "Deliver!\n250m", true},
                 {-300, -1200, "Deliver!\n154m", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const View v = HomeAt(c.dx, c.dy);
        const double mx = Real(m_home, "x"), my = Real(m_home, "y") - 37;
        const std::optional<rig::LoggedCall> label = TextDrawn(c.text, Frame());
        ASSERT_TRUE(label.has_value());
        EXPECT_EQ(label->Arg(3), WAITING_BLUE);
        const auto edge = OnMargin(v, mx, my);
        ASSERT_EQ(edge.has_value(), c.onEdge);
        const double lx = edge ? edge->first : mx, ly = edge ? edge->second : my;
        EXPECT_EQ(label->Arg(0), std::round(lx));
        EXPECT_EQ(label->Arg(1), std::round(ly));
        const std::vector<rig::LoggedCall> arrows = Arrows();
        ASSERT_EQ(arrows.size(), c.onEdge ? 1u : 0u);
        if (!c.onEdge) continue;
        const double dir = std::atan2(-(my - v.cy()), mx - v.cx()) * 180 / M_PI;
        // Instances keep their places in single precision.
        EXPECT_NEAR(arrows[0].Arg(2), lx + 60 * std::cos(dir * M_PI / 180), 1e-3);
        EXPECT_NEAR(arrows[0].Arg(3), ly - 60 * std::sin(dir * M_PI / 180), 1e-3);
        EXPECT_NEAR(std::fmod(arrows[0].Arg(6) - dir + 720, 360), 90, 1e-3);
    }
}

TEST_F(Homes, ADeliveredHomeIsLabelledWhereItStandsAndALateOneOnTheMarginWithoutArrow) {
    ASSERT_TRUE(OpenSettled()) << output;
    // A second order still open, far off, so that the day goes on after the first is delivered.
    const double open =
        rig::Real(CallBuiltin("instance_create_layer", qn::noone, Real(m_home, "x") + 4000, Real(m_home, "y") + 4000,
                              qn::Value::String("Instances"), double(asset::objHome))
                      .value);
    Guarded([&](qn::Value& r) {
        qn::Frame frame("rig", nullptr);
        qn::CallMethod(Get(open, "Initialize"), nullptr, nullptr, r, 200.0, 150.0, 45.0);
    });
    Set(m_home, "delivered", qn::Value::Bool(true));
    View v = HomeAt(2000, 0);
    std::optional<rig::LoggedCall> label = TextDrawn("DELIVERED!", Frame());
    ASSERT_TRUE(label.has_value());
    EXPECT_EQ(label->Arg(0), std::round(Real(m_home, "x")));
    EXPECT_EQ(label->Arg(1), std::round(Real(m_home, "y") - 37));
    EXPECT_EQ(label->Arg(3), DELIVERED_GREEN);
    Set(m_home, "delivered", qn::Value::Bool(false));
    CallBuiltin("instance_destroy", open);
    SetRun("timer", DAY_STEPS - 1);  // at the draw, timer = deliveryTime: already too late to show
    v = HomeAt(2000, 0);
    ASSERT_EQ(RunReal("timer"), DAY_STEPS);
    ASSERT_EQ(State(), DELIVERING);
    label = TextDrawn("TOO\nLATE!", Frame());
    ASSERT_TRUE(label.has_value());
    EXPECT_EQ(label->Arg(3), LATE_RED);
    const auto edge = OnMargin(v, Real(m_home, "x"), Real(m_home, "y") - 37);
    ASSERT_TRUE(edge.has_value());
    EXPECT_EQ(label->Arg(0), std::round(edge->first));
    EXPECT_NEAR(label->Arg(0), v.left + v.width - MARGIN, 0.5) << "65 pixels inside the edge that faces it";
    EXPECT_TRUE(Arrows().empty());
}

// The labels come with the deliveries: in the frame that enters them, a far home's label already
// sits on the margin with its arrow.
TEST_F(Homes, TheFirstFrameOfDeliveriesLabelsAFarHomeOnTheMarginWithItsArrow) {
    ASSERT_TRUE(OpenRun()) << output;
    const double home = All(asset::objHome).front();
    StartDay();
    const View start = ViewNow();
    Set(home, "x", start.cx() - 2500);
    Set(home, "y", start.cy() + 900);
    DriveToFirstPackage();
    for (int i = 0; i < 3 && State() != DELIVERING; ++i) Step();
    ASSERT_EQ(State(), DELIVERING);
    const View v = ViewNow();
    const double mx = Real(home, "x"), my = Real(home, "y") - 37;
    const auto edge = OnMargin(v, mx, my);
    ASSERT_TRUE(edge.has_value());
    const std::string text = "Deliver!\n" + std::to_string(int(std::floor(std::hypot(mx - v.cx(), my - v.cy()) / 8))) + "m";
    const std::optional<rig::LoggedCall> label = TextDrawn(text, Frame());
    ASSERT_TRUE(label.has_value()) << text;
    EXPECT_EQ(label->Arg(0), std::round(edge->first));
    EXPECT_EQ(label->Arg(1), std::round(edge->second));
    EXPECT_NEAR(label->Arg(0), v.left + MARGIN, 0.5) << "on the margin of the side that faces the home";
    const std::vector<rig::LoggedCall> arrows = Arrows();
    ASSERT_EQ(arrows.size(), 1u);
    const double dir = std::atan2(-(my - v.cy()), mx - v.cx());
    EXPECT_NEAR(arrows[0].Arg(2), edge->first + 60 * std::cos(dir), 1e-3);
    EXPECT_NEAR(arrows[0].Arg(3), edge->second - 60 * std::sin(dir), 1e-3);
}

TEST_F(Homes, NothingIsLabelledOrOutlinedBeforeTheFirstPickUp) {
    ASSERT_TRUE(OpenRun()) << output;
    RecordDashedLines();
    StartDay();
    Step();
    for (const rig::LoggedCall& c : TextsOfFrame(Frame()))
        EXPECT_EQ(c.Text(2).find("Deliver"), std::string::npos) << c.Text(2);
    EXPECT_TRUE(Recorded().empty());
}

class Areas : public Homes {
protected:
    // A delivery area of the waiting home with its corner at (dx, dy) from the view's top left.
    double AreaAt(const View& v, double dx, double dy, double width, double height, double angle = 0) {
        const double area = rig::Real(CallBuiltin("instance_create_depth", qn::noone, v.left + dx, v.top + dy, 0.0,
                                                  double(asset::objHomeDeliveryArea))
                                          .value);
        Set(area, "home", m_home);
        Set(area, "image_xscale", width);
        Set(area, "image_yscale", height);
        Set(area, "image_angle", angle);
        return area;
    }
    // The recorded lines that start or end at the area's corner (x, y), in order.
    std::vector<RecordedCall> LinesOf(double x, double y) {
        std::vector<RecordedCall> out;
        for (const RecordedCall& c : Recorded())
            if (c.numbers.size() == 10 && ((c.numbers[0] == x && c.numbers[1] == y) || (c.numbers[2] == x && c.numbers[3] == y)))
                out.push_back(c);
        return out;
    }
};

TEST_F(Areas, TheOutlineRunsRoundTheRectangleAsADarkRimmedDashedLine) {
    ASSERT_TRUE(OpenSettled()) << output;
    RecordDashedLines();
    Step();
    const View v = ViewNow();
    AreaAt(v, 100, 200, 50, 30);
    const double x = v.left + 100, y = v.top + 200;
    const double corners[5][2] = {{x, y}, {x + 50, y}, {x + 50, y + 30}, {x, y + 30}, {x, y}};
    double previousPhase = -1;
    int64_t previousTime = 0;
    for (int64_t at : {int64_t(40000), int64_t(40200)}) {
        SCOPED_TRACE(at);
        SetTimeMilliseconds(at);
        Recorded().clear();
        Step();
        const int64_t t = TimeMilliseconds();
        const double phase = std::fmod(double(t) / 20, 20);
        size_t index = 0;
        for (int side = 0; side < 4; ++side) {
            SCOPED_TRACE(side);
            // This side's two lines, the shadow first, after the previous side's.
            std::vector<size_t> found;
            for (size_t i = index; i < Recorded().size(); ++i) {
                const std::vector<double>& n = Recorded()[i].numbers;
                if (n.size() == 10 && n[0] == corners[side][0] && n[1] == corners[side][1] &&
                    std::fabs(n[2] - corners[side + 1][0]) < 1e-9 && std::fabs(n[3] - corners[side + 1][1]) < 1e-9)
                    found.push_back(i);
            }
            ASSERT_EQ(found.size(), 2u);
            index = found[1];
            const double shadow[6] = {phase - 1, 12, 8, 4, SHADOW_COLOUR, 1}, line[6] = {phase, 10, 10, 2, LINE_COLOUR, 1};
            for (int i = 0; i < 6; ++i) {
                EXPECT_NEAR(Recorded()[found[0]].numbers[size_t(4 + i)], shadow[i], 1e-9) << "shadow argument " << 4 + i;
                EXPECT_NEAR(Recorded()[found[1]].numbers[size_t(4 + i)], line[i], 1e-9) << "line argument " << 4 + i;
            }
        }
        // The pattern moves a pixel every 20 ms: 200 ms on, it has moved 10 pixels.
        if (previousPhase >= 0) {
            EXPECT_NEAR(phase, std::fmod(previousPhase + double(t - previousTime) / 20, 20), 1e-9);
        }
        previousPhase = phase;
        previousTime = t;
    }
}

TEST_F(Areas, AnAreaOutOfViewIsCulledAndOneOverlappingItByAPixelIsDrawn) {
    ASSERT_TRUE(OpenSettled()) << output;
    RecordDashedLines();
    Step();
    const View v = ViewNow();
    const double outside = AreaAt(v, -61, 100, 50, 30), touching = AreaAt(v, -49, 200, 50, 30);
    Recorded().clear();
    Step();
    EXPECT_FALSE(qn::Truth(Get(outside, "visible")));
    EXPECT_TRUE(qn::Truth(Get(touching, "visible")));
    EXPECT_TRUE(LinesOf(v.left - 61, v.top + 100).empty());
    EXPECT_EQ(LinesOf(v.left - 49, v.top + 200).size(), 4u) << "two lines at each of its corner's two sides";
}

TEST_F(Areas, AnOutlineVanishesOnceItsOrderIsDelivered) {
    ASSERT_TRUE(OpenSettled()) << output;
    RecordDashedLines();
    Step();
    const View v = ViewNow();
    AreaAt(v, 300, 200, 40, 40);
    Step();
    EXPECT_EQ(LinesOf(v.left + 300, v.top + 200).size(), 4u);
    Set(m_home, "delivered", qn::Value::Bool(true));
    Recorded().clear();
    Step();
    EXPECT_TRUE(LinesOf(v.left + 300, v.top + 200).empty());
}

}  // namespace delivery_run_homes_test
