// Curves in a writer-made game: the manifest's curve lines, the ACRV chunk the writer makes, and a
// global script that looks channels up and evaluates them as game code does.
#include <string>
#include <vector>

#include "runner/runtime/kit/Script_Kit.h"
#include "runner/sequences/AnimCurve.h"
#include "tests/startup/Startup_TestSupport.h"
#include "tests/support/Game_Desc.h"

namespace {

// Takes curves the whole way from manifest text to game code. One test parses curve lines into a
// data file description, writes it out as a game and runs it headless; the game's global script
// calls the curve built-ins and leaves their answers in g_curveSeen, which the test reads after
// Run returns. The other test feeds the parser bad lines and needs no game.
QN_BUILTIN(animcurve_get);
QN_BUILTIN(animcurve_get_channel);
QN_BUILTIN(animcurve_channel_evaluate);
QN_BUILTIN(animcurve_exists);

struct CurveGameSeen {
    std::vector<double> values;
    // Starts at neither 0 nor 1, so a script that did not get this far cannot pass for an answer.
    double exists = -2;
};
CurveGameSeen g_curveSeen;

QN_GLOBAL_SCRIPT_FUNCTION(curve_probe) {
    qn::Frame frame(__func__, self);
    qn::Value curve, linear, bezier, v, exists;
    qn::Call(builtin_animcurve_get, self, other, curve, 0.0);
    qn::Call(builtin_animcurve_get_channel, self, other, linear, curve.Ptr()[0], 0.0);
    qn::Call(builtin_animcurve_get_channel, self, other, bezier, curve.Ptr()[0], 1.0);
    for (double x : {0.25, 0.5, -1.0})
        g_curveSeen.values.push_back(qn::Call(builtin_animcurve_channel_evaluate, self, other, v, linear.Ptr()[0], x).val);
    g_curveSeen.values.push_back(qn::Call(builtin_animcurve_channel_evaluate, self, other, v, bezier.Ptr()[0], 0.5).val);
    g_curveSeen.exists = qn::Call(builtin_animcurve_exists, self, other, exists, 0.0).val;
    return result;
}

using CurveGame = StartupFixture;

TEST_F(CurveGame, AGameEvaluatesTheCurvesItsManifestDescribes) {
    DataFileDesc d;
    std::string error;
    // A linear point is x:value; a Bezier point adds its handles, as
    // x:value:inDx:inDy:outDx:outDy. Both lines name Fade, so they join into one curve with two
    // channels.
    ASSERT_TRUE(DataFile_ParseManifest("curve Fade alpha linear 16 0:0 0.5:8 1:10\n"
                                       "curve Fade lift bezier 8 0:0:0:0:0.3:1 1:0:-0.3:1:0:0\n",
                                       &d, &error))
        << error;
    ASSERT_EQ(d.curves.size(), 1u);
    ASSERT_EQ(d.curves[0].channels.size(), 2u);
    d.gameName = "curve_game";
    d.globalScripts = {"qnl_GlobalScript_curve_probe"};
    d.functions = {"animcurve_get", "animcurve_get_channel", "animcurve_channel_evaluate", "animcurve_exists"};
    d.rooms.push_back(EmptyRoom("rm_curve"));
    // The script appends to values, so leftovers would break the count of four.
    g_curveSeen = {};
    ASSERT_EQ(Run("-game " + Write(d) + " -headless -noaudio"), 0) << output;
    ASSERT_EQ(g_curveSeen.values.size(), 4u) << output;
    // x 0.25 is halfway from 0:0 to 0.5:8, hence 4; x -1 further down is clamped to 0.
    EXPECT_FLOAT_EQ(float(g_curveSeen.values[0]), 4.0f);
    EXPECT_FLOAT_EQ(float(g_curveSeen.values[1]), 8.0f);
    EXPECT_FLOAT_EQ(float(g_curveSeen.values[2]), 0.0f);
    // At the middle the Bezier weights 1/8, 3/8, 3/8, 1/8 meet the heights 0, 1, 1, 0, which gives
    // 0.75.
    EXPECT_NEAR(g_curveSeen.values[3], 0.75, 1e-3);
    EXPECT_EQ(g_curveSeen.exists, 1);
    EXPECT_EQ(AnimCurveManager_Count(), 0) << "game end empties the curve table";
}

TEST_F(CurveGame, BadCurveLinesAreRefusedWithTheirReason) {
    struct Case {
        const char* line;
        const char* reason;
    };
    const Case cases[] = {
        {"curve Fade alpha spline 16 0:0\n", "unknown curve type spline"},
        {"curve Fade alpha linear 16 0:x\n", "bad curve point 0:x"},
        {"curve Fade alpha linear 16 0:1:2\n", "bad curve point 0:1:2"},
    };
    for (const Case& c : cases) {
        DataFileDesc d;
        std::string error;
        EXPECT_FALSE(DataFile_ParseManifest(c.line, &d, &error)) << c.line;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

}  // namespace
