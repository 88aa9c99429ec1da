#include <gtest/gtest.h>

#include <string>

#include "tests/runtime/Error_TestSupport.h"

namespace {
// Runs in the dying child: its console line goes to standard error, where the death test reads it.
[[noreturn]] void DieWith(const ScriptException& exception) {
    Runtime_Settings().noErrors = true;
    Runtime_Settings().outputDebugString = true;
    Script_HandleUnhandledException(exception);
}
}  // namespace

using ErrorUnhandledDeathTest = ErrorReportingTest;

TEST_F(ErrorUnhandledDeathTest, ErrorStructIsFramedByHashLinesAndExitsWithOne) {
    ScriptException exception("boom", "ERROR in\nsomewhere:\n\n\nboom\n", "qnl_Script_A", 4,
                              {"qnl_Script_A (line 4)", "qnl_Script_B"});
    const std::string rule = "#{92}";
    EXPECT_EXIT(DieWith(exception), testing::ExitedWithCode(1),
                "ERROR!!! :: " + rule + "\nERROR in\nsomewhere:\n\n\nboom\n" + rule +
                    "\nqnl_Script_A \\(line 4\\)\nqnl_Script_B\n\n");
}

TEST_F(ErrorUnhandledDeathTest, OtherThrownValuesShowTheirTextForm) {
    ScriptException exception(RValue_MakeReal(42), "42");
    EXPECT_EXIT(DieWith(exception), testing::ExitedWithCode(1), "ERROR!!! :: 42\n\n");
}

TEST_F(ErrorUnhandledDeathTest, HandlerDecidesTheExitCode) {
    Script_SetUnhandledExceptionHandler([](const ScriptException& e) { return e.Message() == "boom" ? 3 : 4; });
    EXPECT_TRUE(Script_HasUnhandledExceptionHandler());
    EXPECT_EXIT(DieWith(ScriptException("boom")), testing::ExitedWithCode(3), "");
}

TEST_F(ErrorUnhandledDeathTest, ShownErrorStillExitsWhenAlreadyAborting) {
    // An earlier fatal error was shown: the exception is not shown again, the process still ends.
    testing::internal::CaptureStdout();
    Error_ShowText("earlier\n", true);
    testing::internal::GetCapturedStdout();
    EXPECT_EXIT(DieWith(ScriptException("late")), testing::ExitedWithCode(1), "^$");
}

TEST_F(ErrorReportingTest, ResetRemovesTheUnhandledHandler) {
    Script_SetUnhandledExceptionHandler([](const ScriptException&) { return 0; });
    Error_ResetForTest();
    EXPECT_FALSE(Script_HasUnhandledExceptionHandler());
}
