/*
 * Drives exceptions that no try block caught through their last stage: showing the error, choosing
 * an exit code and ending the game. Two hooks stand in for the runner and record the code and the
 * number of endings in static members, which the tests read after handing an exception over. The
 * first exception settles the outcome, so a later one changes nothing until the error state is
 * reset.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/runtime/Error_TestSupport.h"

namespace {
// What the unhandled-exception path asked of the runner above it.
struct Ending {
    // -1 means that no code was set, as the codes expected in these tests are all positive.
    static inline int32_t exitCode = -1;
    static inline int endings = 0;
    static void SetCode(int32_t code) { exitCode = code; }
    static void End() { ++endings; }
};

class ErrorUnhandled : public ErrorReportingTest {
protected:
    void SetUp() override {
        // The base set-up puts the hooks and settings back to their defaults, so it has to run
        // before they are replaced here.
        ErrorReportingTest::SetUp();
        Ending::exitCode = -1;
        Ending::endings = 0;
        Runtime_Hooks().setExitCode = Ending::SetCode;
        Runtime_Hooks().endGame = Ending::End;
        Runtime_Settings().noErrors = true;
    }
    // Hands the exception on; answers the console's output.
    static std::string Handle(const ScriptException& exception) {
        testing::internal::CaptureStdout();
        Script_HandleUnhandledException(exception);
        return testing::internal::GetCapturedStdout();
    }
};
}  // namespace

// The game ends through the runner's shut-down (the process goes on here), with exit code 1.
TEST_F(ErrorUnhandled, ErrorStructIsFramedByHashLinesAndEndsTheGameWithOne) {
    ScriptException exception("boom", "ERROR in\nsomewhere:\n\n\nboom\n", "qnl_Script_A", 4,
                              {"qnl_Script_A (line 4)", "qnl_Script_B"});
    const std::string rule(92, '#');
    // The long message stands between two lines of 92 hash signs, followed by one line for each
    // stack entry and a final line feed.
    EXPECT_EQ(Handle(exception), "ERROR!!! :: " + rule + "\nERROR in\nsomewhere:\n\n\nboom\n" + rule +
                                     "\nqnl_Script_A (line 4)\nqnl_Script_B\n\n");
    EXPECT_EQ(Ending::exitCode, 1);
    EXPECT_GE(Ending::endings, 1);
    EXPECT_TRUE(Error_IsAborting());
}

TEST_F(ErrorUnhandled, OtherThrownValuesShowTheirTextForm) {
    // A thrown value that is no error struct has no long message or stack, so only its text is
    // shown, without the hash lines.
    EXPECT_EQ(Handle(ScriptException(RValue_MakeReal(42), "42")), "ERROR!!! :: 42\n\n");
    EXPECT_EQ(Ending::exitCode, 1);
}

TEST_F(ErrorUnhandled, HandlerDecidesTheExitCodeAndLaterReportsAreSuppressed) {
    Script_SetUnhandledExceptionHandler([](const ScriptException& e) { return e.Message() == "boom" ? 3 : 4; });
    EXPECT_TRUE(Script_HasUnhandledExceptionHandler());
    // The installed handler takes the place of the shown error: nothing is printed and its answer,
    // 3, is the exit code.
    EXPECT_EQ(Handle(ScriptException("boom")), "");
    EXPECT_EQ(Ending::exitCode, 3);
    EXPECT_EQ(Ending::endings, 1);
    EXPECT_TRUE(Error_IsSuppressed());
}

// Code that runs while the game winds down may throw again: the first exception has decided.
TEST_F(ErrorUnhandled, OnlyTheFirstExceptionIsShownAndDecides) {
    int calls = 0;
    // A second call would answer 6, so a handler that ran again would show in the exit code as
    // well as in the count.
    Script_SetUnhandledExceptionHandler([&calls](const ScriptException&) { return ++calls == 1 ? 5 : 6; });
    Handle(ScriptException("first"));
    EXPECT_EQ(Handle(ScriptException("second")), "");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Ending::exitCode, 5);
}

TEST_F(ErrorUnhandled, AnExceptionAfterAShownErrorIsNotShownAndStillEndsWithOne) {
    testing::internal::CaptureStdout();
    Error_ShowText("earlier\n", true);
    testing::internal::GetCapturedStdout();
    // The fatal error above has already set the code to 1. Going back to -1 shows that the
    // exception sets it again.
    Ending::exitCode = -1;
    EXPECT_EQ(Handle(ScriptException("late")), "");
    EXPECT_EQ(Ending::exitCode, 1);
}

TEST_F(ErrorUnhandled, AFatalErrorShownEndsTheGameWithOneAndANonFatalOneDoesNot) {
    testing::internal::CaptureStdout();
    Error_ShowText("only a warning\n", false);
    // A warning that is not fatal touches neither hook, which is checked before the fatal one
    // changes them.
    EXPECT_EQ(Ending::exitCode, -1);
    EXPECT_EQ(Ending::endings, 0);
    Error_ShowText("broken\n", true);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Ending::exitCode, 1);
    EXPECT_EQ(Ending::endings, 1);
}

TEST_F(ErrorReportingTest, ResetRemovesTheUnhandledHandlerAndTheEnding) {
    Script_SetUnhandledExceptionHandler([](const ScriptException&) { return 0; });
    // Leaves the error state as after a finished game: the handler has decided and reports are
    // suppressed. The printed line at the end shows that the reset undid both.
    Script_HandleUnhandledException(ScriptException("x"));
    Error_ResetForNewGame();
    EXPECT_FALSE(Script_HasUnhandledExceptionHandler());
    EXPECT_FALSE(Error_IsSuppressed());
    // A new game's exception ends that game again.
    Runtime_Settings().noErrors = true;
    testing::internal::CaptureStdout();
    Script_HandleUnhandledException(ScriptException(RValue_MakeReal(7), "7"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR!!! :: 7\n\n");
}
