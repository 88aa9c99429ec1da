// The run's GUI read from the draw log of the whole game: the start prompt, the money and the day,
// the day's first frame (the full bar and 1:30), the timer's text and bar through the day and its
// flashing in the last fifth, and the boost gauge.
#include "content/Game_Assets.h"
#include "tests/game/Delivery_Run_Fixture.h"

// Named: the game's own sources share this target's unity batches.
namespace delivery_run_gui_test {

using namespace delivery_run_fixture;

constexpr double PALE = 0xE0F8F0, GOLD = 0x78E8F0, WARNING = 0x2060E8;
constexpr double DAY_STEPS = 5400;

class RunGui : public RunRig {
protected:
    // Sprite draws of this frame by the sprite they draw.
    std::vector<rig::LoggedCall> Draws(const char* builtin, double sprite) const {
        std::vector<rig::LoggedCall> out;
        for (const rig::LoggedCall& c : CallsOf(builtin))
            if (c.frame == Frame() && c.Arg(0) == sprite) out.push_back(c);
        return out;
    }
    // The bar's fill of this frame: its width and its tint.
    std::pair<double, double> BarFill() const {
        const std::vector<rig::LoggedCall> fills = Draws("draw_sprite_part_ext", asset::sprDayBarFill);
        EXPECT_EQ(fills.size(), 1u);
        return fills.empty() ? std::pair{-1.0, -1.0} : std::pair{fills[0].Arg(4), fills[0].Arg(10)};
    }
    double Merged(double a, double b) {
        const double amount = std::fabs(std::cos(double(TimeMilliseconds()) / 500));
        return rig::Real(CallBuiltin("merge_color", qn::noone, a, b, amount).value);
    }
    void ExpectText(const std::string& text, double x, double y, double colour) {
        const std::optional<rig::LoggedCall> drawn = TextDrawn(text, Frame());
        ASSERT_TRUE(drawn.has_value()) << text;
        EXPECT_EQ(drawn->Arg(0), x) << text;
        EXPECT_EQ(drawn->Arg(1), y) << text;
        EXPECT_EQ(drawn->Arg(3), colour) << text;
    }
};

TEST_F(RunGui, TheWaitingDayShowsItsPromptTheMoneyAndTheDayButNoTimer) {
    ASSERT_TRUE(OpenRun()) << output;
    ExpectText("DAY 1\n\n\n\n\n\nPress SPACE to start the day.", 480, 180, PALE);
    ExpectText("$ 0", 480, 5, GOLD);
    ExpectText("DAY 1", 10, 10, PALE);
    EXPECT_TRUE(Draws("draw_sprite", asset::sprDayBarFrame).empty());
    EXPECT_TRUE(Draws("draw_sprite", asset::sprBoostFrame).empty());
}

TEST_F(RunGui, TheDaysFirstFrameShowsTheFullBarOneMinuteThirtyAndAFullGauge) {
    ASSERT_TRUE(OpenRun()) << output;
    StartDay();
    ASSERT_EQ(State(), DAY_STARTED);
    ASSERT_EQ(RunReal("timer"), 0);
    ExpectText("1:30", 480, 522, PALE);
    EXPECT_FALSE(Shows("DAY 1\n\n\n\n\n\nPress SPACE to start the day."));
    ExpectText("DAY 1", 10, 10, PALE);
    const std::vector<rig::LoggedCall> frames = Draws("draw_sprite", asset::sprDayBarFrame);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Arg(2), 263);
    EXPECT_EQ(frames[0].Arg(3), 525);
    const std::vector<rig::LoggedCall> fills = Draws("draw_sprite_part_ext", asset::sprDayBarFill);
    ASSERT_EQ(fills.size(), 1u);
    const double expected[] = {asset::sprDayBarFill, 0, 0, 0, 434, 11, 263, 525, 1, 1, qn::c_white, 1};
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(fills[0].Arg(i), expected[i]) << "argument " << i;
    const std::vector<rig::LoggedCall> gauge = Draws("draw_sprite_part_ext", asset::sprBoostFill);
    ASSERT_EQ(gauge.size(), 1u) << "one fill while not boosting";
    const double gaugeExpected[] = {asset::sprBoostFill, 0, 0, 0, 19, 180, 7, 342, 1, 1, qn::c_white, 1};
    for (size_t i = 0; i < std::size(gaugeExpected); ++i)
        EXPECT_EQ(gauge[0].Arg(i), gaugeExpected[i]) << "argument " << i;
}

// The step ticks before the frame draws: a timer set to t - 1 is drawn at t.
TEST_F(RunGui, TheTimerCountsWholeSecondsLeftAndTheBarEmptiesWithTheDay) {
    const struct {
        double timer;
        const char* text;
    } cases[] = {{1, "1:29"}, {60, "1:29"}, {61, "1:28"}, {2700, "0:45"}, {5281, "0:01"},
                 {5340, "0:01"}, {5341, "0:00"}, {5400, "0:00"}};
    ASSERT_TRUE(OpenRun()) << output;
    StartDay();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timer);
        SetRun("timer", c.timer - 1);
        Step();
        ASSERT_EQ(RunReal("timer"), c.timer);
        EXPECT_TRUE(Shows(c.text));
        EXPECT_NEAR(BarFill().first, 434 * (1 - c.timer / DAY_STEPS), 1e-9);
    }
    ASSERT_EQ(State(), DAY_STARTED);
}

TEST_F(RunGui, TheBarAndTheTextFlashOnceLessThanAFifthOfTheDayIsLeft) {
    ASSERT_TRUE(OpenRun()) << output;
    StartDay();
    SetRun("timer", 4319);
    Step();
    EXPECT_EQ(BarFill().second, qn::c_white) << "a fifth left";
    ExpectText("0:18", 480, 522, PALE);
    Step();
    ASSERT_EQ(RunReal("timer"), 4321);
    EXPECT_EQ(BarFill().second, Merged(qn::c_white, qn::c_dkgray));
    ExpectText("0:17", 480, 522, Merged(PALE, WARNING));
}

TEST_F(RunGui, TheGaugeFillsFromTheBottomAndIsGreyBelowOneBoost) {
    ASSERT_TRUE(OpenRun()) << output;
    StartDay();
    Set(Car(), "boostRechargeRate", 0.0);
    Set(Car(), "boostMax", 2.0);
    Set(Car(), "boostNumber", 0.5);
    Step();
    const std::vector<rig::LoggedCall> gauge = Draws("draw_sprite_part_ext", asset::sprBoostFill);
    ASSERT_EQ(gauge.size(), 1u);
    EXPECT_EQ(gauge[0].Arg(3), 135) << "a quarter full: the part starts 135 of 180 down";
    EXPECT_EQ(gauge[0].Arg(7), 342 + 135);
    EXPECT_EQ(gauge[0].Arg(10), qn::c_gray);
}

}  // namespace delivery_run_gui_test
