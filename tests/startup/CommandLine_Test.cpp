// The command-line tokenizer, the options it sets, the argument list, and options.ini's keys with
// the precedence between them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "runner/graphics/images/Image_Decode.h"
#include "runner/network/Http_Client.h"
#include "runner/runtime/vm/VM.h"
#include "runner/startup/CommandLine.h"
#include "runner/startup/Startup_Floor.h"
#include "tests/runtime/TempFolder.h"
#include "tests/startup/Error_TestSupport.h"

namespace {

// Runner_Options() answers one shared object that the parse and the ini reader write into, so it
// is put back to its defaults on both sides of a test. That covers the options only: what
// Runner_ApplyOptions() has passed on to the HTTP client, the image decoder or the interpreter
// stays set, so a test that calls it resets and applies once more at its end.
class CommandLine : public ::testing::Test {
protected:
    void SetUp() override { Runner_Options() = RunnerOptions(); }
    void TearDown() override { Runner_Options() = RunnerOptions(); }
};

TEST_F(CommandLine, QuotedPathsAreOneTokenWithoutTheQuotes) {
    CommandLine_Parse("quennet -game \"/tmp/my game.win\"", false);
    EXPECT_EQ(Runner_Options().gameFile, "/tmp/my game.win");
    // Without quotes the space ends the value. The tokens are quennet, -game, /tmp/my and
    // game.win, so the count of 4 includes the program name and the option itself, and index 3
    // holds the left-over half of the path.
    CommandLine_Parse("quennet -game /tmp/my game.win", false);
    EXPECT_EQ(Runner_Options().gameFile, "/tmp/my");
    EXPECT_EQ(CommandLine_ArgumentCount(), 4);
    EXPECT_STREQ(CommandLine_Argument(3), "game.win");
}

TEST_F(CommandLine, UnknownTokensAreIgnoredButCounted) {
    // Two spaces and a tab separate tokens without making empty ones: quennet, -frobnicate,
    // -noaudio and x take indices 0 to 3. Index 4 and index -1 lie outside the list and answer an
    // empty string, so callers need no null check.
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
    // The second argument says a game file is already known before the first token, so -debug
    // comes too late even as the first option. The options are not reset in between, so this also
    // shows that a parse clears the debugMode left by the one before.
    CommandLine_Parse("quennet -debug", true);  // data.win beside the executable
    EXPECT_FALSE(Runner_Options().debugMode);
}

TEST_F(CommandLine, EachParseResetsItsFlagsAndKeepsTheRest) {
    CommandLine_Parse("quennet -noaudio -inawindow -oldexec -trace -sleepmargin 4", false);
    EXPECT_TRUE(Runner_Options().inAWindow);
    // A line with no options brings audioOn, inAWindow and oldExec back to their defaults, while
    // trace and the sleep margin carry over. Code that parses twice and wants a clean start must
    // assign a fresh RunnerOptions itself.
    CommandLine_Parse("quennet", false);
    EXPECT_TRUE(Runner_Options().audioOn);
    EXPECT_FALSE(Runner_Options().inAWindow);
    EXPECT_FALSE(Runner_Options().oldExec);
    EXPECT_TRUE(Runner_Options().trace);
    EXPECT_EQ(Runner_Options().sleepMargin, 4);
}

TEST_F(CommandLine, LimitsOnTokensAndArguments) {
    // The line holds 152 tokens: the program name, one of 5000 bytes and 150 of a single letter.
    // The count stops at the maximum, and the long token is shortened and announced but still
    // takes index 1.
    std::string line = "quennet " + std::string(5000, 'x');
    for (int i = 0; i < 150; ++i) line += " a";
    testing::internal::CaptureStdout();
    CommandLine_Parse(line.c_str(), false);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(CommandLine_ArgumentCount(), COMMAND_LINE_MAX_ARGUMENTS);
    EXPECT_EQ(std::string(CommandLine_Argument(1)).size(), COMMAND_LINE_TOKEN_SIZE - 1);
    EXPECT_NE(said.find("A command-line token of 5000 bytes is cut to its first 4095"), std::string::npos) << said;
}

// Whatever argv holds, joining it into one line and parsing that line gives argv back: quotes and
// the backslashes before them included, which the plain toggle would drop.
TEST_F(CommandLine, JoiningAndParsingGivesEveryArgumentBack) {
    // The awkward cases are a quote inside a word, a backslash at the end, backslashes right
    // before a quote, and an empty argument. The empty one must come back as a token of its own,
    // or each argument after it would move down by one index.
    std::vector<std::string> args = {"quennet", "-game", "/tmp/say \"hi\".win", "a\"b", "dir\\", "back\\\"slash",
                                     "\\\\\"", "", "plain", "two words", "C:\\windows\\path"};
    // The pointers lead into the strings of args, so args must not grow or change while argv is in
    // use.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    const std::string line = CommandLine_Join(int(argv.size()), argv.data());
    CommandLine_Parse(line.c_str(), false);
    ASSERT_EQ(CommandLine_ArgumentCount(), int32_t(args.size())) << line;
    for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(CommandLine_Argument(int32_t(i)), args[i]) << line;
    EXPECT_EQ(Runner_Options().gameFile, "/tmp/say \"hi\".win");
    // The quoting the restart line uses reads back the same way, and plain names keep their form.
    EXPECT_EQ(CommandLine_Quote("a.win"), "\"a.win\"");
    CommandLine_Parse(("-game " + CommandLine_Quote("x\\\"y\\")).c_str(), false);
    EXPECT_EQ(Runner_Options().gameFile, "x\\\"y\\");
}

TEST_F(CommandLine, FilesForPlaybackRecordingAndOutputThatCannotServeAreSaidAndDropped) {
    TempFolder folder;
    const std::string dir = folder.Path();
    const std::string good = dir + "/good.rec";
    std::fclose(std::fopen(good.c_str(), "wb"));
    // Opening a FIFO normally waits until its other end is opened too, so a check that simply
    // opened it would hang here instead of refusing it.
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Rows whose text starts with a semicolon pin down only the consequence and leave the reason
    // printed before it open.
    const struct {
        std::string line;
        const char* said;  // null: kept
    } cases[] = {
        {"-playback " + dir + "/missing.rec", "; input is not played back"},
        {"-playback " + dir, "it is not a regular file; input is not played back"},
        {"-playback", "no file is named; input is not played back"},
        {"-playback " + fifo, "it is not a regular file; input is not played back"},
        {"-playback " + good, nullptr},
        {"-record " + dir, "it is a folder; input is not recorded"},
        {"-record " + dir + "/no/such/folder.rec", "; input is not recorded"},
        {"-record " + dir + "/new.rec", nullptr},
        {"-output " + dir, "it is a folder; console lines are not copied to it"},
        {"-output " + fifo, "; console lines are not copied to it"},
        {"-debugoutput " + dir + "/missing/log.txt", "; console lines are not copied to it"},
        {"-output " + dir + "/log.txt", nullptr},
    };
    for (const auto& c : cases) {
        // Some options outlive a parse, so without this reset a file accepted in one row could
        // still be set in the next.
        Runner_Options() = RunnerOptions();
        CommandLine_Parse(("quennet " + c.line).c_str(), false);
        testing::internal::CaptureStdout();
        CommandLine_CheckFiles();
        const std::string said = testing::internal::GetCapturedStdout();
        const RunnerOptions& o = Runner_Options();
        if (c.said == nullptr) {
            EXPECT_EQ(said, "") << c.line;
            EXPECT_TRUE(o.playbackInput || o.recordInput || !o.outputFile.empty()) << c.line;
        } else {
            EXPECT_NE(said.find(c.said), std::string::npos) << c.line << "\n" << said;
            EXPECT_FALSE(o.playbackInput || o.recordInput) << c.line;
            EXPECT_TRUE(o.outputFile.empty() && o.debugOutputFile.empty()) << c.line;
        }
    }
}

TEST_F(CommandLine, IniKeysGiveWayToTheCommandLineExceptDebugAndTrace) {
    // SleepMargin=20 loses to the 4 on the line and VertexBufferMethod=1 to -novb, while
    // AlternateSyncMethod has no rival there and takes effect. Trace=0 switches off what -trace
    // switched on. Index 1 of orientations is portrait and index 0 landscape.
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

// -httpmaxbody takes MiB from 1 to 2047 and sets the HTTP client's body limit, -imagemaxmib from 1
// to 1024 and sets what a decoded image may cost; anything else is said and leaves the limit as it
// was.
TEST_F(CommandLine, SizeLimitsTakeMebibytesAndSetTheirLimits) {
    // The defaults are 64 MiB for a body and 256 MiB for an image. Rows with a refused value
    // expect these two numbers again, because the options are reset before each row.
    struct Case {
        const char* line;
        int32_t httpMiB, imageMiB;
        const char* said;  // the option the run named in a line, or null
    } cases[] = {
        {"quennet", 64, 256, nullptr},
        {"quennet -httpmaxbody 8", 8, 256, nullptr},
        {"quennet -httpmaxbody 2047 -imagemaxmib 1024", 2047, 1024, nullptr},
        {"quennet -imagemaxmib 16", 64, 16, nullptr},
        {"quennet -httpmaxbody 0", 64, 256, "-httpmaxbody"},
        {"quennet -httpmaxbody 2048", 64, 256, "-httpmaxbody"},
        {"quennet -httpmaxbody", 64, 256, "-httpmaxbody"},
        {"quennet -imagemaxmib 0", 64, 256, "-imagemaxmib"},
        {"quennet -imagemaxmib 1025", 64, 256, "-imagemaxmib"},
    };
    for (const Case& c : cases) {
        Runner_Options() = RunnerOptions();
        testing::internal::CaptureStdout();
        CommandLine_Parse(c.line, false);
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(Runner_Options().httpMaxBodyMiB, c.httpMiB) << c.line;
        EXPECT_EQ(Runner_Options().imageMaxMiB, c.imageMiB) << c.line;
        // The two sides must agree: a refused size prints the message and an accepted one must
        // not.
        EXPECT_EQ(said.find(": not a size from") != std::string::npos, c.said != nullptr) << c.line << ": " << said;
        if (c.said != nullptr) {
            // Searching backwards from position 0 can match only at the very start, so the message
            // has to begin with the option's name.
            EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
        }
        // Parsing only stores the numbers; this call hands them to the client and the decoder, in
        // bytes. 8 MiB becomes 8 << 20 = 8388608, and the largest body, 2047 MiB, becomes
        // 2146435072, just below 2^31. The expected values are widened before the shift.
        Runner_ApplyOptions();
        EXPECT_EQ(HttpClient_BodyLimit(), int64_t(c.httpMiB) << 20) << c.line;
        EXPECT_EQ(Image_DecodeLimit(), uint64_t(c.imageMiB) << 20) << c.line;
    }
    Runner_Options() = RunnerOptions();
    Runner_ApplyOptions();
}

// -trace and the options file's Trace key switch on the interpreter's trace lines.
TEST_F(CommandLine, TraceFromTheCommandLineOrTheOptionsFileReachesTheInterpreter) {
    struct Case {
        const char* line;
        const char* ini;
        bool on;
    } cases[] = {
        {"quennet", "", false},
        {"quennet -trace", "", true},
        {"quennet", "[DEFAULT]\nTrace=1\n", true},
        {"quennet -trace", "[DEFAULT]\nTrace=0\n", false},
    };
    // The order is parse, ini text, apply, so the ini's Trace=0 beats -trace in the last row. That
    // row follows one that left tracing on, so it also shows that applying the options can switch
    // the interpreter's tracing off again.
    for (const Case& c : cases) {
        Runner_Options() = RunnerOptions();
        CommandLine_Parse(c.line, false);
        OptionsIni_ApplyText(c.ini);
        Runner_ApplyOptions();
        EXPECT_EQ(VM_Trace(), c.on) << c.line << " / " << c.ini;
    }
    Runner_Options() = RunnerOptions();
    Runner_ApplyOptions();
    EXPECT_FALSE(VM_Trace());
}

TEST_F(CommandLine, IniValuesOutsideTheirRangeChangeNothing) {
    CommandLine_Parse("quennet", false);
    OptionsIni_ApplyText("[Windows]\nVertexBufferMethod=3\nSleepMargin=-5\n");
    EXPECT_EQ(Runner_Options().vertexBufferMethod, VertexBufferMethod::Single);
    EXPECT_EQ(Runner_Options().sleepMargin, 0);
}

}  // namespace
