// The command-line tokenizer, the options it sets, the argument list, and options.ini's keys with
// the precedence between them.
#include <gtest/gtest.h>

#include "runner/startup/CommandLine.h"
#include "tests/startup/Error_TestSupport.h"

namespace {

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override { Runner_Options() = RunnerOptions(); }
    void TearDown() override { Runner_Options() = RunnerOptions(); }
};

TEST_F(CommandLine, QuotedPathsAreOneTokenWithoutTheQuotes) {
    CommandLine_Parse("quennet -game \"/tmp/my game.win\"", false);
    EXPECT_EQ(Runner_Options().gameFile, "/tmp/my game.win");
    CommandLine_Parse("quennet -game /tmp/my game.win", false);
    EXPECT_EQ(Runner_Options().gameFile, "/tmp/my");
    EXPECT_EQ(CommandLine_ArgumentCount(), 4);
    EXPECT_STREQ(CommandLine_Argument(3), "game.win");
}

TEST_F(CommandLine, UnknownTokensAreIgnoredButCounted) {
    CommandLine_Parse("quennet  -frobnicate\t-noaudio x", false);
    EXPECT_EQ(CommandLine_ArgumentCount(), 4);
    EXPECT_STREQ(CommandLine_Argument(0), "quennet");
    EXPECT_STREQ(CommandLine_Argument(1), "-frobnicate");
    EXPECT_STREQ(CommandLine_Argument(4), "");
    EXPECT_STREQ(CommandLine_Argument(-1), "");
    EXPECT_FALSE(Runner_Options().audioOn);
}

TEST_F(CommandLine, DebugCountsOnlyBeforeAnyGameFile) {
    CommandLine_Parse("quennet -game a.win -debug", false);
    EXPECT_FALSE(Runner_Options().debugMode);
    CommandLine_Parse("quennet -debug -game a.win", false);
    EXPECT_TRUE(Runner_Options().debugMode);
    EXPECT_EQ(Runner_Options().debugOverlayFlags, 2);
    CommandLine_Parse("quennet -debug", true);  // data.win beside the executable
    EXPECT_FALSE(Runner_Options().debugMode);
}

TEST_F(CommandLine, EachParseResetsItsFlagsAndKeepsTheRest) {
    CommandLine_Parse("quennet -noaudio -inawindow -oldexec -trace -sleepmargin 4", false);
    EXPECT_TRUE(Runner_Options().inAWindow);
    CommandLine_Parse("quennet", false);
    EXPECT_TRUE(Runner_Options().audioOn);
    EXPECT_FALSE(Runner_Options().inAWindow);
    EXPECT_FALSE(Runner_Options().oldExec);
    EXPECT_TRUE(Runner_Options().trace);
    EXPECT_EQ(Runner_Options().sleepMargin, 4);
}

TEST_F(CommandLine, LimitsOnTokensAndArguments) {
    std::string line = "quennet " + std::string(5000, 'x');
    for (int i = 0; i < 150; ++i) line += " a";
    CommandLine_Parse(line.c_str(), false);
    EXPECT_EQ(CommandLine_ArgumentCount(), COMMAND_LINE_MAX_ARGUMENTS);
    EXPECT_EQ(std::string(CommandLine_Argument(1)).size(), COMMAND_LINE_TOKEN_SIZE - 1);
}

TEST_F(CommandLine, IniKeysGiveWayToTheCommandLineExceptDebugAndTrace) {
    const char* ini = "[Windows]\nSleepMargin=20\nVertexBufferMethod=1\nAlternateSyncMethod=1\n"
                      "[DEFAULT]\nDebug=1\nTrace=0\nOrientPortrait=False\nOrientLandscape=7\n";
    CommandLine_Parse("quennet -sleepmargin 4 -novb -trace", false);
    OptionsIni_ApplyText(ini);
    const RunnerOptions& o = Runner_Options();
    EXPECT_EQ(o.sleepMargin, 4);
    EXPECT_EQ(o.vertexBufferMethod, VertexBufferMethod::None);
    EXPECT_TRUE(o.manualVsync);
    EXPECT_TRUE(o.debugMode);
    EXPECT_FALSE(o.trace);
    EXPECT_FALSE(o.orientations[1]);
    EXPECT_TRUE(o.orientations[0]);
}

TEST_F(CommandLine, IniValuesOutsideTheirRangeChangeNothing) {
    CommandLine_Parse("quennet", false);
    OptionsIni_ApplyText("[Windows]\nVertexBufferMethod=3\nSleepMargin=-5\n");
    EXPECT_EQ(Runner_Options().vertexBufferMethod, VertexBufferMethod::Single);
    EXPECT_EQ(Runner_Options().sleepMargin, 0);
}

}  // namespace
